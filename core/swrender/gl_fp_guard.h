// The driver (llvmpipe) raises floating-point exception flags of its own in
// any call that reaches its compiled code: draws flushed by a state change,
// glFinish, glReadPixels, the swap, context and surface set-up, loading the
// library. They are not the program's arithmetic, so every entry of the
// driver tables (the GL plug-in's, and the software renderer's OSMesa one)
// is a thunk that calls the driver and then puts the flags back as they
// were: the program's own flags, raised before, stay pending and report as
// usual.
#pragma once
#include <cfenv>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif
#include <type_traits>

// Around one driver call. On x86-64 the common case (no traps) costs four
// register reads inline (the SSE and x87 status words, twice); only a
// call that changed the reported flags pays for putting them back. With traps on,
// the driver runs with them held, so that its flags neither trap nor stay.
#if defined(__x86_64__) && defined(__GLIBC__)
class GlFpGuard {
 public:
  GlFpGuard() {
    sse_ = _mm_getcsr();
    x87_ = x87_status();
    // Traps are switched on and off for both units together (fenv).
    held_ = (sse_ & kSseMasks) != kSseMasks;
    if (held_) std::feholdexcept(&env_);
  }
  ~GlFpGuard() {
    if (held_) {
      std::fesetenv(&env_);
      return;
    }
    const unsigned sse = _mm_getcsr(), x87 = x87_status();
    if (((sse ^ sse_) | (x87 ^ x87_)) & kFlags) {
      std::fenv_t e;
      std::fegetenv(&e);
      e.__status_word = static_cast<unsigned short>((e.__status_word & ~kFlags) | (x87_ & kFlags));
      e.__mxcsr = (e.__mxcsr & ~kFlags) | (sse_ & kFlags);
      std::fesetenv(&e);
    }
  }
  GlFpGuard(const GlFpGuard &) = delete;
  GlFpGuard &operator=(const GlFpGuard &) = delete;

 private:
  // Invalid, divide by zero, overflow, underflow (the same bits in both
  // units): what the program reports. Inexact and denormal are left as the
  // driver leaves them, or nearly every call would put them back.
  static constexpr unsigned kFlags = 0x1D;
  static constexpr unsigned kSseMasks = 0xE80;  // their SSE masks: set = no trap
  static unsigned x87_status() {
    unsigned short sw;
    __asm__ volatile("fnstsw %0" : "=m"(sw));
    return sw;
  }
  unsigned sse_, x87_;
  bool held_;
  std::fenv_t env_;
};
#else
class GlFpGuard {
 public:
  GlFpGuard() : before_(std::fetestexcept(kReported)), held_(fegetexcept() != 0) {
    if (held_) std::feholdexcept(&env_);
  }
  ~GlFpGuard() {
    if (held_) {
      std::fesetenv(&env_);
      return;
    }
    const int after = std::fetestexcept(kReported);
    if (after == before_) return;
    std::feclearexcept(after & ~before_);
    // No traps are on here, so raising the program's flags again is quiet.
    if (before_ & ~after) std::feraiseexcept(before_ & ~after);
  }
  GlFpGuard(const GlFpGuard &) = delete;
  GlFpGuard &operator=(const GlFpGuard &) = delete;

 private:
  // What the program reports (inexact would be put back on nearly every call).
  static constexpr int kReported = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW;
  int before_;
  bool held_;
  std::fenv_t env_{};
};
#endif

// The driver's own entries behind the thunks of a table type. The lookups
// of the plug-in's back ends answer the same pointer for a name whatever the
// context (GLX promises it; Mesa's EGL answers its dispatch stubs), so one
// table serves every window. Kept apart in each file that guards a table:
// libkwo's OSMesa table and the plug-in's GL table are of one type, and
// must never share their entries.
namespace {

template <typename Table> Table &gl_driver_entries() {
  static Table t{};
  return t;
}

template <typename Table, auto Member, typename Fn> struct GlGuardedEntry;
template <typename Table, auto Member, typename R, typename... A> struct GlGuardedEntry<Table, Member, R (*)(A...)> {
  static R call(A... a) {
    GlFpGuard guard;
    return (gl_driver_entries<Table>().*Member)(a...);
  }
};

}  // namespace

// Puts the thunk of the entry at Member in its place (an entry the driver
// does not have stays null).
template <auto Member, typename Table> static void gl_guard_entry(Table &t) {
  using Fn = std::remove_reference_t<decltype(t.*Member)>;
  constexpr Fn thunk = &GlGuardedEntry<Table, Member, Fn>::call;
  if (!(t.*Member) || t.*Member == thunk) return;
  gl_driver_entries<Table>().*Member = t.*Member;
  t.*Member = thunk;
}

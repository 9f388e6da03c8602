// The driver (llvmpipe) raises floating-point exception flags of its own in
// any call that reaches its compiled code: draws flushed by a state change,
// glFinish, glReadPixels, the swap, context and surface set-up. They are not
// the program's arithmetic, so every entry of the plug-in's driver tables is
// a thunk that calls the driver and then puts the flags back as they were:
// the program's own flags, raised before, stay pending and report as usual.
#pragma once
#include <cfenv>
#include <type_traits>

// Around one driver call. Without traps (the common case) it costs two
// reads of the status; with traps on, the driver runs with them held, so
// that its flags can neither trap nor stay.
class GlFpGuard {
 public:
  GlFpGuard() : before_(std::fetestexcept(FE_ALL_EXCEPT)), held_(fegetexcept() != 0) {
    if (held_) std::feholdexcept(&env_);
  }
  ~GlFpGuard() {
    if (held_) {
      std::fesetenv(&env_);
      return;
    }
    const int after = std::fetestexcept(FE_ALL_EXCEPT);
    if (after == before_) return;
    std::feclearexcept(after & ~before_);
    // No traps are on here, so raising the program's flags again is quiet.
    if (before_ & ~after) std::feraiseexcept(before_ & ~after);
  }
  GlFpGuard(const GlFpGuard &) = delete;
  GlFpGuard &operator=(const GlFpGuard &) = delete;

 private:
  int before_;
  bool held_;
  std::fenv_t env_{};
};

// The driver's own entries behind the thunks of a table type: one per
// process. The lookups of both back ends answer the same pointer for a name
// whatever the context (GLX promises it; Mesa's EGL answers its dispatch
// stubs), so one table serves every window.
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

// Puts the thunk of the entry at Member in its place (an entry the driver
// does not have stays null).
template <auto Member, typename Table> void gl_guard_entry(Table &t) {
  using Fn = std::remove_reference_t<decltype(t.*Member)>;
  constexpr Fn thunk = &GlGuardedEntry<Table, Member, Fn>::call;
  if (!(t.*Member) || t.*Member == thunk) return;
  gl_driver_entries<Table>().*Member = t.*Member;
  t.*Member = thunk;
}

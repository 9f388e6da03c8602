// Nesting bounds: calls made from native code, walks over values, the stack
// left to the calling thread; and the statement's out-of-memory error.
#include "runtime/depth_guard.h"
#include "runtime/sanitizer.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "runtime/longjump.h"

namespace kwo {

int g_native_calls = 0;

namespace {

// Stack kept free below the deepest level allowed: enough for the error's
// report and the unwinding (sanitized code uses far bigger frames).
#if defined(KWO_ASAN)
constexpr size_t kReserve = 2u << 20;
#else
constexpr size_t kReserve = 256u << 10;
#endif

// The lowest stack address the calling thread may use before the reserve;
// 0 when the thread's stack is unknown (no check then).
// The main thread's stack as the kernel set it up: it grows down from the
// page above the program's name (the highest string the kernel put there)
// to at most the stack limit below that. glibc finds the same range by
// reading /proc/self/maps, which costs more than the rest of start-up's
// first statement. False when there is no finite limit (glibc then bounds the
// stack by the mapping below it, which only the maps tell).
bool main_stack(uintptr_t &addr, size_t &size) {
  if (getpid() != static_cast<pid_t>(syscall(SYS_gettid))) return false;
  rlimit lim{};
  if (getrlimit(RLIMIT_STACK, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return false;
  const char *name = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
  if (!name) return false;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t top = (reinterpret_cast<uintptr_t>(name) + std::strlen(name) + 1 + page - 1) & ~(page - 1);
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // (glibc's count: the limit in whole pages less one. The mapping may end a
  // page above the name's: the range is taken that page higher, which only
  // ever leaves more stack unused.)
  const uintptr_t span = (static_cast<uintptr_t>(lim.rlim_cur) & ~(page - 1)) - page;
  if (span > top || here >= top || top - span + page > here) return false;
  addr = top - span + page;
  size = span - page;
  return true;
}

uintptr_t stack_floor() {
  static thread_local uintptr_t floor = 0;
  static thread_local bool known = false;
  if (!known) {
    known = true;
    uintptr_t main_addr = 0;
    size_t main_size = 0;
    if (main_stack(main_addr, main_size)) {
      size_t reserve = main_size / 4 < kReserve ? main_size / 4 : kReserve;
      floor = main_addr + reserve;
      return floor;
    }
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void *addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size) {
        // A small stack keeps three quarters for its levels.
        size_t reserve = size / 4 < kReserve ? size / 4 : kReserve;
        floor = reinterpret_cast<uintptr_t>(addr) + reserve;
      }
      pthread_attr_destroy(&attr);
    }
  }
  return floor;
}

struct WalkNode {
  const char *walk;
  const void *node;
};

// The nodes the walks now running are inside, outermost first.
thread_local std::vector<WalkNode> t_walk_path;

[[noreturn]] void nesting_error(const char *text) {
  KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, text);
  // Off the main thread the message is only printed: the walk ends all the
  // same.
  throw LongJump{JUMP_ERROR};
}

}  // namespace

bool stack_low() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stack_floor();
}

void call_depth_error() {
  static const std::string text =
      "Calls nested too deeply: more than " + std::to_string(kCallDepthMax) + " levels.";
  nesting_error(text.c_str());
}

void call_stack_error() { nesting_error("Calls nested too deeply: stack space exhausted."); }

NativeCall::NativeCall() {
  if (stack_low()) call_stack_error();
  if ((KWO_FrameCurrent ? KWO_FrameDepthOf(KWO_FrameCurrent) : 0) + g_native_calls + 1 > kCallDepthMax) call_depth_error();
  ++g_native_calls;
}

WalkLevel::WalkLevel(const char *walk, const void *node) {
  std::vector<WalkNode> &path = t_walk_path;
  if (node)
    for (const WalkNode &n : path)
      if (n.node == node && std::strcmp(n.walk, walk) == 0) nesting_error("Collection contains itself.");
  if (path.size() >= static_cast<size_t>(kWalkDepthMax)) {
    static const std::string text =
        "Value nested too deeply: more than " + std::to_string(kWalkDepthMax) + " levels.";
    nesting_error(text.c_str());
  }
  if (stack_low()) nesting_error("Value nested too deeply: stack space exhausted.");
  path.push_back({walk, node});
}

WalkLevel::~WalkLevel() { t_walk_path.pop_back(); }

namespace {
// Walks a definition's structure tags once each, one level per nesting.
void walk_struct_def(const KWO_STRUCTDEF *d, std::vector<const KWO_STRUCTDEF *> &seen) {
  for (const KWO_STRUCTDEF *s : seen)
    if (s == d) return;
  WalkLevel level("structure", d);
  for (int i = 0; i < d->ntags; i++)
    if (d->tags[i].var.type == TYP_STRUCT && d->tags[i].var.value.s.sdef)
      walk_struct_def(d->tags[i].var.value.s.sdef, seen);
  seen.push_back(d);
}
}  // namespace

void check_struct_nesting(const KWO_STRUCTDEF *d) {
  std::vector<const KWO_STRUCTDEF *> seen;
  if (d) walk_struct_def(d, seen);
}

void report_out_of_memory(const char *use, int action) {
  KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_ERRNO, ENOMEM, action, nullptr, use ? use : "");
}

void out_of_memory(const char *use) {
  report_out_of_memory(use, MSG_LONGJMP);
  throw LongJump{JUMP_ERROR};
}

}  // namespace kwo

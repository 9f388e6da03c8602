// The on-demand library trampolines, on probe libraries of their own: the
// arguments reach the real function intact (registers, stack, varargs), two
// threads calling first at once open the library once, debuggers can unwind
// through the resolver path, and a missing library or symbol is named.
#include <gtest/gtest.h>

#include <thread>

#include "probe.h"

namespace {

double want_mix() { return 1 + 2 * 0.5 + 3 * 3 + 4 * 0.25 + 5 * 5 + 6 * 1.5 + 7 * 7 + 8 * 2.5 + 9 * 3.5 + 10 * 4.5 + 11 * 5.5 + 12 * 6.5 + 13 * 7.5 + 14 * 14 + 15 * 15; }

}  // namespace

// In a section of its own, whose bounds the linker provides, so that the
// unwinding test can tell its frames; the calls are not tail calls.
extern "C" const char __start_lazy_probe_caller[], __stop_lazy_probe_caller[];
__attribute__((noinline, section("lazy_probe_caller"))) double first_call(int which) {
  volatile double r;
  if (which == 0)
    r = probe_mix(1, 0.5, 3, 0.25, 5, 1.5, 7, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 14, 15);
  else
    r = probe_sum(3, 1.0, 2.0, 4.0);
  return r;
}

namespace {

TEST(LazyLibs, TwoThreadsFirstCallAtOnceOpenOnce) {
  double got[2] = {0, 0};
  std::thread a([&] { got[0] = first_call(0); });
  std::thread b([&] { got[1] = first_call(1); });
  a.join();
  b.join();
  EXPECT_EQ(got[0], want_mix());
  EXPECT_EQ(got[1], 1.0 + 4.0 + 12.0);
  EXPECT_EQ(probe_loads(), 1);
  // Later calls jump straight to the library and keep their arguments.
  EXPECT_EQ(first_call(0), want_mix());
  EXPECT_EQ(probe_sum(0), 0.0);
  EXPECT_EQ(probe_sum(9, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0), 45.0);
}

TEST(LazyLibs, LoaderStackUnwindsToTheCaller) {
  // The library opened from inside a trampoline's resolver path: the
  // constructor's backtrace reaches first_call.
  first_call(0);
  EXPECT_EQ(probe_ctor_saw(__start_lazy_probe_caller, __stop_lazy_probe_caller), 1);
}

TEST(LazyLibsDeathTest, MissingSymbolIsNamed) {
  EXPECT_DEATH(probe_gone(), "kwo: symbol probe_gone in libkwo_lazy_probe\\.so: not found");
}

TEST(LazyLibsDeathTest, MissingLibraryIsNamed) {
  EXPECT_DEATH(absent_call(), "kwo: cannot load libkwo_lazy_absent\\.so: ");
}

}  // namespace

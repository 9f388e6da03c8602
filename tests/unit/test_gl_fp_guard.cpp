// The GL plug-in's floating-point guard around driver calls: a driver entry
// that raises flags leaves none behind, the program's own flags raised
// before the call stay (also when the driver clears them), the driver's
// result comes through, and with traps on the driver's flags neither trap
// nor stay while the traps remain set.
#include <gtest/gtest.h>

#include <cfenv>

#include "swrender/gl_fp_guard.h"

namespace {

// Stand-ins for driver entries: what the driver's compiled code does to the
// status, computed at run time so that the compiler keeps it.
volatile double g_tiny = 1e-300, g_zero = 0.0;

int underflows(int x) {
  volatile double r = g_tiny * g_tiny;
  (void)r;
  return x + 1;
}
void divides_by_zero() {
  volatile double r = 1.0 / g_zero;
  (void)r;
}
void clears_all() { std::feclearexcept(FE_ALL_EXCEPT); }

struct Table {
  int (*under)(int);
  void (*divide)();
  void (*clear)();
  void (*absent)();
};

Table guarded() {
  Table t{underflows, divides_by_zero, clears_all, nullptr};
  gl_guard_entry<&Table::under>(t);
  gl_guard_entry<&Table::divide>(t);
  gl_guard_entry<&Table::clear>(t);
  gl_guard_entry<&Table::absent>(t);
  return t;
}

constexpr int kReported = FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;

TEST(GlFpGuard, DriverFlagsAreDiscarded) {
  const Table t = guarded();
  EXPECT_NE(t.under, &underflows);  // the thunk stands in its place
  EXPECT_EQ(t.absent, nullptr);
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(t.under(41), 42);
  t.divide();
  EXPECT_EQ(std::fetestexcept(kReported), 0);
  // Unguarded, the same entry does raise the flag.
  underflows(0);
  EXPECT_NE(std::fetestexcept(FE_UNDERFLOW), 0);
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(GlFpGuard, ProgramFlagsStay) {
  const Table t = guarded();
  struct {
    int pending;
    void (*call)(const Table &);
  } const cases[] = {
      {FE_OVERFLOW, [](const Table &x) { x.under(0); }},
      {FE_UNDERFLOW, [](const Table &x) { x.under(0); }},  // raised again by the driver: still the program's
      {FE_INVALID | FE_DIVBYZERO, [](const Table &x) { x.divide(); }},
      {FE_UNDERFLOW | FE_OVERFLOW, [](const Table &x) { x.clear(); }},  // a driver that clears them
  };
  for (const auto &c : cases) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(c.pending);
    c.call(t);
    EXPECT_EQ(std::fetestexcept(kReported), c.pending) << c.pending;
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(GlFpGuard, TrapsOnNeitherTrapNorKeepTheDriverFlags) {
  const Table t = guarded();
  std::feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_UNDERFLOW | FE_DIVBYZERO);
  EXPECT_EQ(t.under(1), 2);  // would end the test with SIGFPE unguarded
  t.divide();
  const int traps = fegetexcept();
  const int left = std::fetestexcept(kReported);
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(traps, FE_UNDERFLOW | FE_DIVBYZERO);
  EXPECT_EQ(left, 0);
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace

// The presenter's smooth-scroll summing: whole steps once each, the rest
// kept per window with its sign, nothing from a delta that is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../plugins/kwo_gtk/gtk_wheel.h"

namespace {

// Feeds runs of scroll deltas through kg::wheel_steps and checks the steps answered after each
// delta and the remainder left at the end. The caller owns the remainder and passes its address
// each time, so a run must keep one variable from its first delta to its last.
struct Case {
  const char *what;
  std::vector<double> deltas;
  std::vector<int> steps;  // answered after each delta
  double kept;
};

TEST(GtkWheel, SmoothDeltasAddUpToWholeSteps) {
  const Case cases[] = {
      {"a wheel click is one step away", {-1.0}, {1}, 0.0},
      {"towards the user", {1.0}, {-1}, 0.0},
      {"quarters make a step on the fourth", {0.25, 0.25, 0.25, 0.25}, {0, 0, 0, -1}, 0.0},
      {"a large delta is several steps, its fraction kept", {-2.5}, {2}, -0.5},
      {"the fraction carries into the next event", {-0.6, -0.6, -0.6}, {0, 1, 0}, -0.8},
      {"turning back cancels what was kept", {0.7, -0.7, -0.7}, {0, 0, 0}, -0.7},
      {"tiny deltas send nothing", {0.01, 0.01}, {0, 0}, 0.02},
      {"not finite: ignored", {NAN, INFINITY, -0.5}, {0, 0, 0}, -0.5},
      {"a wild delta is bounded", {1e300}, {-1000000}, 0.0},
  };
  for (const Case &c : cases) {
    // Starting from zero for each case keeps one row's remainder out of the next. Three deltas of
    // -0.6 sum to -0.6, then -1.2 (one step, -0.2 kept), then -0.8.
    double kept = 0;
    std::vector<int> got;
    for (double d : c.deltas) got.push_back(kg::wheel_steps(&kept, d));
    EXPECT_EQ(got, c.steps) << c.what;
    // The steps must match exactly, but sums of values such as 0.6 are not exact in binary, so the
    // remainder gets a tolerance.
    EXPECT_NEAR(kept, c.kept, 1e-9) << c.what;
  }
}

TEST(GtkWheel, EachWindowKeepsItsOwnRemainder) {
  double a = 0, b = 0;
  EXPECT_EQ(kg::wheel_steps(&a, -0.5), 0);
  EXPECT_EQ(kg::wheel_steps(&b, -0.5), 0);
  EXPECT_EQ(kg::wheel_steps(&a, -0.5), 1);
  EXPECT_NEAR(b, -0.5, 1e-12) << "the other window's part is untouched";
}

}  // namespace

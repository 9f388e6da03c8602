// Contour label orientation on traced lines: the baseline along the label's
// segment, the up direction toward higher values, mode 2's turn for a view
// that shows the contour upside down, and a segment of zero length.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kwo/an_contour.h"
#include "oannotation/an_contour_obj.h"

using namespace kwo_contour_og;

namespace {

// Values rising with x on a 4 by 3 grid: the level 1.5 is the line x = 1.5.
struct Ramp {
  std::vector<double> z;
  KWO_CONTOUR_INPUT in;
  KWO_CONTOUR_LEVEL lv;
  Ramp() {
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) z.push_back(x);
    in.vd = in.gd = z.data();
    in.vformat = in.gformat = 2;
    in.n = 4;
    in.m = 3;
    in.minval = -1e300;
    in.maxval = 1e300;
    lv.low = lv.high = 1.5;
  }
};

const double kOne[3] = {1, 1, 1};

TEST(AnContourLabel, BaselineAlongTheLineUpTowardHigherValues) {
  Ramp r;
  ASSERT_TRUE(igContourTraceGrid(r.lv, r.in, 1.5));
  ASSERT_TRUE(igContourLevelCoords(r.lv, r.in));
  ASSERT_GE(r.lv.conn.size(), 3u);
  float base[3], up[3];
  igContourOrientLabel(r.in, r.lv, false, 0, 0, kOne, true, 0, false, base, up);
  EXPECT_NEAR(std::fabs(base[1]), 1.0f, 1e-6);
  EXPECT_NEAR(base[0], 0.0f, 1e-6);
  // Toward x = 2, 3 (higher values); the value axis is the third
  // coordinate of a grid, so the uphill direction rises in z too.
  EXPECT_GT(up[0], 0.5f);
  EXPECT_NEAR(up[1], 0.0f, 1e-6);
  EXPECT_NEAR(up[0] * up[0] + up[1] * up[1] + up[2] * up[2], 1.0f, 1e-5);
  EXPECT_NEAR(base[0] * up[0] + base[1] * up[1] + base[2] * up[2], 0.0f, 1e-6);
}

TEST(AnContourLabel, ModeTwoTurnsTextsForAnUpsideDownView) {
  Ramp r;
  ASSERT_TRUE(igContourTraceGrid(r.lv, r.in, 1.5));
  ASSERT_TRUE(igContourLevelCoords(r.lv, r.in));
  float b0[3], u0[3], b2[3], u2[3], bs[3], us[3];
  igContourOrientLabel(r.in, r.lv, false, 0, 0, kOne, true, 0, true, b0, u0);
  igContourOrientLabel(r.in, r.lv, false, 0, 0, kOne, true, 2, true, b2, u2);
  // An up direction of y 0 counts as not negative: turned when upside down.
  for (int c = 0; c < 2; ++c) {
    EXPECT_FLOAT_EQ(b2[c], -b0[c]);
    EXPECT_FLOAT_EQ(u2[c], -u0[c]);
  }
  EXPECT_FLOAT_EQ(b2[2], b0[2]);
  // Symbols are never turned.
  igContourOrientLabel(r.in, r.lv, false, 0, 0, kOne, false, 2, true, bs, us);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(us[c], u0[c]);
  // Upright view: mode 2 leaves this label as mode 0 does.
  igContourOrientLabel(r.in, r.lv, false, 0, 0, kOne, true, 2, false, b2, u2);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(u2[c], u0[c]);
}

TEST(AnContourLabel, RepeatedVertexGivesTheDefaultDirections) {
  KWO_CONTOUR_INPUT in;
  KWO_CONTOUR_LEVEL lv;
  lv.coords = {1, 1, 0, 1, 1, 0};
  lv.vertices = {{0, 0, 0}, {0, 0, 0}};
  lv.conn = {2, 0, 1};
  float base[3], up[3];
  igContourOrientLabel(in, lv, false, 0, 0, kOne, true, 0, false, base, up);
  EXPECT_FLOAT_EQ(base[0], 1.0f);
  EXPECT_FLOAT_EQ(base[1], 0.0f);
  EXPECT_FLOAT_EQ(up[1], 1.0f);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(up[c]));
}

}  // namespace

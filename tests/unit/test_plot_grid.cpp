// The grid support of CONTOUR and SURFACE: argument checks, the three-axis
// ranges and data-to-device matrix, and the grid-to-device transform.
#include <gtest/gtest.h>

#include <cmath>

#include "dgraphics/plot_int.h"
#include "kwo_test_env.h"

namespace {

// Checks how the arguments of a grid plot become a KWO_GR_GRID_ARGS record and how that record
// leads to axis ranges, a matrix and device points. The fixture selects the "z" device and opens a
// plot window, because the transform reads its scaling from the shared plot state. Control then
// runs in a fixed order: KWO_GraphGridArgs fills the record, KWO_GraphAxes3D sets the ranges and
// scaling, and KWO_GraphGridToDevice maps a point. Refused arguments are caught with jump_code,
// which yields the message code.
class PlotGrid : public kwo_test::TempSession {
 protected:
  void SetUp() override {
    // The base session must be up before a device can be selected, and the keyword step lies
    // between the two KWO_PlotState calls.
    TempSession::SetUp();
    ASSERT_EQ(KWO_GraphSelectDevice("z", MSG_RET), 1);
    KWO_PlotState(0, 1, 1);
    KWO_PlotKeywords(0, nullptr, nullptr, KWO_PLOT_KW_CONTOUR, nullptr);
    KWO_PlotState(1, 1, 1);
    KWO_PlotWindow();
  }
  void TearDown() override {
    // The keywords are released while the session they were made in still exists.
    KWO_PlotKeywordsRelease();
    TempSession::TearDown();
  }
};

// Copies v into a new temporary FLOAT array. The number of elements read is the product of the
// dimensions, so {3, 2} needs six values in v.
KWO_VARIABLE *farray(int nd, const KWO_MEMINT *dims, const float *v) {
  KWO_VARIABLE *var = nullptr;
  float *d = reinterpret_cast<float *>(KWO_MakeTempArray(TYP_FLOAT, nd, dims, 0, &var));
  KWO_MEMINT n = 1;
  for (int i = 0; i < nd; ++i) n *= dims[i];
  for (KWO_MEMINT i = 0; i < n; ++i) d[i] = v[i];
  return var;
}

TEST_F(PlotGrid, ArgumentChecks) {
  const float zv[6] = {0, 1, 2, 3, 4, 5}, xv[3] = {0, 10, 20}, yv[2] = {-1, 1};
  const KWO_MEMINT zd[2] = {3, 2}, xd[1] = {3}, yd[1] = {2}, bad[1] = {4}, one[3] = {1, 3, 2};
  KWO_VARIABLE *z = farray(2, zd, zv), *x = farray(1, xd, xv), *y = farray(1, yd, yv);
  KWO_VARIABLE *args[3] = {z, x, y};
  {
    KWO_GR_GRID_ARGS g;
    // The last argument is 1 here and the FLOAT input is read back as double below, so g.z may not
    // point at the caller's own data.
    KWO_GraphGridArgs(3, args, &g, 0, 1);
    EXPECT_EQ(g.nx, 3);
    EXPECT_EQ(g.ny, 2);
    EXPECT_EQ(g.xkind, 1);
    EXPECT_EQ(g.ykind, 1);
    EXPECT_EQ(static_cast<const double *>(g.z)[4], 4.0);
  }
  {
    KWO_VARIABLE *z3 = farray(3, one, zv);
    KWO_VARIABLE *a1[1] = {z3};
    KWO_GR_GRID_ARGS g;
    KWO_GraphGridArgs(1, a1, &g, 0, 0);
    EXPECT_EQ(g.nx, 3) << "leading dimensions of 1 are ignored";
  }
  // Four x values against a grid that is three wide, which must be refused as incompatible.
  KWO_VARIABLE *xb = farray(1, bad, zv);
  KWO_VARIABLE *a2[3] = {z, xb, y};
  EXPECT_EQ(kwo_test::jump_code([&] {
              KWO_GR_GRID_ARGS g;
              KWO_GraphGridArgs(3, a2, &g, 0, 0);
            }),
            KWO_M_CNTSRF_INCOMPAT);
  // A plain vector cannot serve as the grid, so the x array passed alone is refused.
  KWO_VARIABLE *a3[1] = {x};
  EXPECT_EQ(kwo_test::jump_code([&] {
              KWO_GR_GRID_ARGS g;
              KWO_GraphGridArgs(1, a3, &g, 0, 0);
            }),
            KWO_M_ARRAY_MUSTBEND);
  // A grid with x but without y is refused; the accepted calls pass one argument or three.
  EXPECT_EQ(kwo_test::jump_code([&] {
              KWO_GR_GRID_ARGS g;
              KWO_GraphGridArgs(2, args, &g, 0, 0);
            }),
            KWO_M_WRGNUMARGS);
  // The same single argument that passes with 0 in the fourth place is refused with 1 there.
  EXPECT_EQ(kwo_test::jump_code([&] {
              KWO_GR_GRID_ARGS g;
              KWO_GraphGridArgs(1, args, &g, 1, 0);
            }),
            KWO_M_WRGNUMARGS);
}

TEST_F(PlotGrid, RangesMatrixAndTransform) {
  KWO_PLOT_STATE *s = KWO_PlotStateAddr();
  const float zv[6] = {0, 1, 2, 3, 4, 5}, xv[3] = {0, 10, 20}, yv[2] = {-1, 1};
  const KWO_MEMINT zd[2] = {3, 2}, xd[1] = {3}, yd[1] = {2};
  KWO_VARIABLE *args[3] = {farray(2, zd, zv), farray(1, xd, xv), farray(1, yd, yv)};
  KWO_GR_GRID_ARGS g;
  KWO_GraphGridArgs(3, args, &g, 0, 1);
  // A copy, so that setting a transform in it leaves the attributes of the plot state alone.
  KWO_GR_ATTR attr = s->attr;
  attr.t = nullptr;
  KWO_GraphAxes3D(&g, 1, &attr, 1);
  EXPECT_DOUBLE_EQ(s->axes[0].a.crange[0], 0);
  EXPECT_DOUBLE_EQ(s->axes[0].a.crange[1], 20);
  EXPECT_DOUBLE_EQ(s->axes[1].a.crange[0], -1);
  EXPECT_DOUBLE_EQ(s->axes[1].a.crange[1], 1);
  EXPECT_DOUBLE_EQ(s->axes[2].a.crange[1], 5);
  // Grid index 0.5 lies halfway between x 0 and 10; y index 1 is y 1.
  const double pt[3] = {0.5, 1, 2};
  // The first two parts of pt are grid indexes and the third is a data value. Index 0.5 between x
  // values 0 and 10 gives 0 + 0.5 * 10 = 5.
  KWO_GR_PT out;
  KWO_GraphGridToDevice(&g, pt, &out, &attr, 0);
  EXPECT_DOUBLE_EQ(out.d.x, 5);
  EXPECT_DOUBLE_EQ(out.d.y, 1);
  // With 1 as the last argument the data value is scaled by the axis to a normalized coordinate
  // and then multiplied by the device size.
  KWO_GraphGridToDevice(&g, pt, &out, &attr, 1);
  KWO_GR_DEVICE *dev = KWO_GraphCurrentDevice();
  // These are references into the plot state, so they show whatever the latest KWO_GraphAxes3D
  // call stored.
  const KWO_AXIS &ax = s->axes[0].a, &ay = s->axes[1].a;
  EXPECT_NEAR(out.d.x, (ax.s[0] + ax.s[1] * 5) * dev->x_vsize, 1e-9);
  EXPECT_NEAR(out.d.y, (ay.s[0] + ay.s[1] * 1) * dev->y_vsize, 1e-9);
  // With a transform the matrix is T after the axis scaling, times the
  // device size: the identity T gives the same device point.
  double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  attr.t = t;
  // The axes are set up again because attr now carries a transform, which the first set-up did not
  // see.
  KWO_GraphAxes3D(&g, 1, &attr, 1);
  KWO_GR_PT out3;
  KWO_GraphGridToDevice(&g, pt, &out3, &attr, 1);
  EXPECT_NEAR(out3.d.x, out.d.x, 1e-9);
  EXPECT_NEAR(out3.d.y, out.d.y, 1e-9);
  const KWO_AXIS &az = s->axes[2].a;
  // Unlike x and y, the depth stays normalized and is not multiplied by a device size.
  EXPECT_NEAR(out3.d.z, az.s[0] + az.s[1] * 2, 1e-9);
  // With the other perspective terms already 0, this makes the homogeneous divisor 0 for every
  // point, so no device position exists.
  t[15] = 0;
  EXPECT_EQ(kwo_test::jump_code([&] {
              KWO_GraphAxes3D(&g, 1, &attr, 1);
              KWO_GraphGridToDevice(&g, pt, &out3, &attr, 1);
            }),
            KWO_M_BAD_PERSPECTIVE);
}

TEST_F(PlotGrid, SetClip) {
  KWO_GR_ATTR attr = KWO_PlotStateAddr()->attr;
  const double c[6] = {0.25, 0.25, 0.75, 0.5, 0, 0};
  // The corners are turned into pixels of a 640 by 480 device: 0.25 * 640 = 160, 0.25 * 480 = 120,
  // 0.75 * 640 = 480 and 0.5 * 480 = 240.
  KWO_GraphSetClip(0, 1, c, KWO_COORD_NORMAL, &attr);
  ASSERT_NE(attr.clip, nullptr);
  EXPECT_EQ(attr.clip[0], 160);
  EXPECT_EQ(attr.clip[1], 120);
  EXPECT_EQ(attr.clip[2], 480);
  EXPECT_EQ(attr.clip[3], 240);
  // A first argument of 1 turns clipping off: the pointer becomes null although a rectangle is
  // still passed.
  KWO_GraphSetClip(1, 1, c, KWO_COORD_NORMAL, &attr);
  EXPECT_EQ(attr.clip, nullptr);
}

}  // namespace

// Direct graphics internals: the segment clipper, unit scales, device-form
// clamping, the device table's refusals and replacement, and the software
// fill's continuous zigzag on a pen plotter (a recording device record).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kwo/dgraphics.h"
#include "kwo_test_env.h"

namespace {

class DGraphics : public kwo_test::TempSession {};

KWO_GR_PT dev_pt(KWO_LONG x, KWO_LONG y) {
  KWO_GR_PT p{};
  p.i = {x, y, 0.0f, 1.0f};
  return p;
}

TEST_F(DGraphics, ClipLineMovesCopiesOnly) {
  KWO_GR_PT a = dev_pt(-10, 5), b = dev_pt(10, 5);
  KWO_GR_PT *pa = &a, *pb = &b;
  // The clipper takes pointers to the pointers: a clipped end is redirected to a moved copy, here
  // x = 0 and x = 5 on y = 5, while a and b keep their values.
  ASSERT_EQ(KWO_GraphClipLine(&pa, &pb, 0, 0, 5, 10), 1);
  EXPECT_EQ(pa->i.x, 0);
  EXPECT_EQ(pa->i.y, 5);
  EXPECT_EQ(pb->i.x, 5);
  EXPECT_EQ(pb->i.y, 5);
  EXPECT_EQ(a.i.x, -10);
  EXPECT_EQ(b.i.x, 10);
  KWO_GR_PT c = dev_pt(-10, -5), d = dev_pt(-1, 20);
  KWO_GR_PT *pc = &c, *pd = &d;
  // Both ends have x < 0, so nothing of the segment is left and the result is 0.
  EXPECT_EQ(KWO_GraphClipLine(&pc, &pd, 0, 0, 5, 10), 0);
  KWO_GR_PT e = dev_pt(1, 1), f = dev_pt(4, 4);
  KWO_GR_PT *pe = &e, *pf = &f;
  EXPECT_EQ(KWO_GraphClipLine(&pe, &pf, 0, 0, 5, 10), 1);
  EXPECT_EQ(pe, &e);
}

TEST_F(DGraphics, UnitScaleTable) {
  const double res[2] = {1000.0, 2000.0};
  double ox = 0, oy = 0;
  KWO_GraphUnitScale(1, 2, res, 10.0f, 20.0f, &ox, &oy);
  EXPECT_DOUBLE_EQ(ox, 2.54);
  EXPECT_DOUBLE_EQ(oy, 2.54);
  KWO_GraphUnitScale(2, 1, res, 10.0f, 20.0f, &ox, &oy);
  // 0.3937 is a rounded constant, not 1 / 2.54 = 0.3937007..., so converting there and back does
  // not return exactly the starting value.
  EXPECT_DOUBLE_EQ(ox, 0.3937);
  KWO_GraphUnitScale(0, 3, res, 10.0f, 20.0f, &ox, &oy);
  EXPECT_DOUBLE_EQ(ox, 0.1);
  EXPECT_DOUBLE_EQ(oy, 0.05);
  KWO_GraphUnitScale(3, 5, res, 10.0f, 20.0f, &ox, &oy);
  EXPECT_DOUBLE_EQ(ox, 10000.0);
  EXPECT_DOUBLE_EQ(oy, 40000.0);
  // Sentinels: with 5 on both sides the outputs stay unwritten, so a caller has to set them
  // beforehand.
  ox = oy = -7;
  KWO_GraphUnitScale(5, 5, res, 10.0f, 20.0f, &ox, &oy);
  EXPECT_EQ(ox, -7);
  EXPECT_EQ(oy, -7);
}

TEST_F(DGraphics, DeviceFormClampsAndRounds) {
  ASSERT_EQ(KWO_GraphSelectDevice("z", MSG_RET), 1);
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, KWO_PlotComAddr());
  const double xs[4] = {2147483647.0, -0.4, -0.6, 2.5};
  // The small values match adding 0.5 and truncating toward zero: -0.6 becomes -0.1 and then 0,
  // 2.5 becomes 3. The first is held to a ceiling 483583 below the largest 32-bit integer.
  const KWO_LONG want[4] = {2147000064, 0, 0, 3};
  for (int i = 0; i < 4; ++i) {
    KWO_GR_PT s{}, d{};
    s.d = {xs[i], 0.0, 0.0, 1.0};
    EXPECT_EQ(KWO_GraphConvertCoord(&s, KWO_COORD_DEVICE, &d, KWO_COORD_IDEVICE, 1, &attr), 1);
    EXPECT_EQ(d.i.x, want[i]) << xs[i];
  }
}

// A recording device.
std::vector<std::vector<KWO_LONG>> g_segments;
// The callbacks get no context argument, so they record into globals; a test must reset these
// before it counts.
int g_registered = 0;
int rec_draw(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *) {
  g_segments.push_back({p0->i.x, p0->i.y, p1->i.x, p1->i.y});
  return 0;
}
void rec_erase(KWO_GR_ATTR *) {}
void rec_register() { g_registered++; }

KWO_GR_DEVICE make_rec(const char *name, int flags) {
  KWO_GR_DEVICE d{};
  d.name.slen = static_cast<int32_t>(std::strlen(name));
  // The name is borrowed, not copied, so the string must outlive the record; the callers pass
  // literals.
  d.name.s = const_cast<char *>(name);
  d.x_size = d.x_vsize = 100;
  d.y_size = d.y_vsize = 100;
  d.n_colors = d.table_size = 256;
  d.fill_dist = 1;
  d.window = -1;
  d.flags = flags;
  d.zoom[0] = d.zoom[1] = 1;
  d.ops.draw_lines = rec_draw;
  d.ops.erase = rec_erase;
  d.ops.reg = rec_register;
  return d;
}

TEST_F(DGraphics, AddDeviceRefusesIncompleteRecords) {
  // The table keeps the address of the caller's record, as the comparison with &second shows, so a
  // record must outlive the test body; hence static.
  static KWO_GR_DEVICE noname = make_rec("", 0);
  static KWO_GR_DEVICE nodraw = make_rec("NODRAW", 0);
  nodraw.ops.draw_lines = nullptr;
  EXPECT_EQ(KWO_AddDevice(&noname, MSG_RET), 0);
  EXPECT_EQ(KWO_AddDevice(&nodraw, MSG_RET), 0);
  EXPECT_EQ(KWO_GraphSelectDevice("NODRAW", MSG_RET), 0);
  static KWO_GR_DEVICE first = make_rec("RECORDER", 0), second = make_rec("Recorder", 0);
  g_registered = 0;
  EXPECT_EQ(KWO_AddDevice(&first, MSG_RET), 1);
  // The name differs just in case, so this record replaces the first, and reg runs for it as well.
  EXPECT_EQ(KWO_AddDevice(&second, MSG_RET), 1);
  EXPECT_EQ(g_registered, 2);
  ASSERT_EQ(KWO_GraphSelectDevice("recorder", MSG_RET), 1);
  EXPECT_EQ(KWO_GraphCurrentDevice(), &second);
  KWO_GraphSelectDevice("NULL", MSG_RET);
}

TEST_F(DGraphics, PenPlotterFillIsOneZigzag) {
  static KWO_GR_DEVICE pen = make_rec("PENREC", 0x2000);
  ASSERT_EQ(KWO_AddDevice(&pen, MSG_RET), 1);
  ASSERT_EQ(KWO_GraphSelectDevice("penrec", MSG_RET), 1);
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, KWO_PlotComAddr());
  KWO_GR_FILL fill{};
  fill.style = 0;
  fill.attr = &attr;
  KWO_LONG x[4] = {10, 20, 20, 10}, y[4] = {10, 10, 14, 14};
  g_segments.clear();
  // Height 4 at a fill distance of 1 gives four spans. Even indices are spans and odd ones joins,
  // so element 2 is the second span, drawn right to left.
  KWO_PolyfillSoftware(x, y, 4, &fill);
  // Four spans and three joins; each segment starts where the previous ended.
  ASSERT_EQ(g_segments.size(), 7u);
  for (size_t i = 1; i < g_segments.size(); ++i) {
    EXPECT_EQ(g_segments[i][0], g_segments[i - 1][2]) << i;
    EXPECT_EQ(g_segments[i][1], g_segments[i - 1][3]) << i;
  }
  // Spans alternate in direction.
  EXPECT_LT(g_segments[0][0], g_segments[0][2]);
  EXPECT_GT(g_segments[2][0], g_segments[2][2]);
  KWO_GraphSelectDevice("NULL", MSG_RET);
}

}  // namespace

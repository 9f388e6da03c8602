// Line labels and region spans: the arc-length walker along a polyline,
// and KWO_anFillSpan drawing spans that zigzag, carry their depths, turn
// back for line fills and draw nothing with skip -1 (a recording device).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "kwo/dgraphics_label.h"
#include "kwo_test_env.h"

namespace {

class Label : public kwo_test::TempSession {};

struct Seg {
  KWO_LONG x0, y0, x1, y1;
  float z0, z1;
};
std::vector<Seg> g_segs;

int rec_draw(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *) {
  g_segs.push_back({p0->i.x, p0->i.y, p1->i.x, p1->i.y, p0->i.z, p1->i.z});
  return 0;
}
void rec_erase(KWO_GR_ATTR *) {}

KWO_GR_DEVICE *recorder() {
  static KWO_GR_DEVICE d{};
  static const char name[] = "LABELREC";
  d.name.slen = static_cast<int32_t>(std::strlen(name));
  d.name.s = const_cast<char *>(name);
  d.x_size = d.x_vsize = 100;
  d.y_size = d.y_vsize = 100;
  d.n_colors = d.table_size = 256;
  d.fill_dist = 1;
  d.window = -1;
  d.zoom[0] = d.zoom[1] = 1;
  d.ops.draw_lines = rec_draw;
  d.ops.erase = rec_erase;
  return &d;
}

TEST_F(Label, PathWalkByArcLength) {
  ASSERT_EQ(KWO_GraphSelectDevice("z", MSG_RET), 1);
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, KWO_PlotComAddr());
  const double x[3] = {0, 10, 10}, y[3] = {0, 0, 10};
  KWO_PATH_SOURCE src{x, y, nullptr, 1, 1, 0, 0.0, nullptr, 3};
  KWO_PATH_WALK w{};
  w.first = 5;
  w.step = 10;
  KWO_GR_PT_DBL p;
  ASSERT_EQ(KWO_GraphPathWalk(&src, &w, KWO_COORD_DEVICE, 0, &attr, &p), 1);
  EXPECT_DOUBLE_EQ(p.x, 5);
  EXPECT_DOUBLE_EQ(p.y, 0);
  ASSERT_EQ(KWO_GraphPathWalk(&src, &w, KWO_COORD_DEVICE, 0, &attr, &p), 1);
  EXPECT_DOUBLE_EQ(p.x, 10);
  EXPECT_DOUBLE_EQ(p.y, 5) << "continues around the corner";
  EXPECT_EQ(KWO_GraphPathWalk(&src, &w, KWO_COORD_DEVICE, 0, &attr, &p), 0) << "25 is past the end (20)";
  // A first step of 0 gives the first vertex; a one-vertex line gives it too.
  KWO_PATH_WALK z{};
  z.step = 1;
  ASSERT_EQ(KWO_GraphPathWalk(&src, &z, KWO_COORD_DEVICE, 0, &attr, &p), 1);
  EXPECT_DOUBLE_EQ(p.x, 0);
  // Normal coordinates are converted to the device.
  const double nx[2] = {0.5, 0.75}, ny[2] = {0.5, 0.5};
  KWO_PATH_SOURCE nsrc{nx, ny, nullptr, 1, 1, 0, 0.0, nullptr, 2};
  KWO_PATH_WALK n{};
  n.first = 10;
  ASSERT_EQ(KWO_GraphPathWalk(&nsrc, &n, KWO_COORD_NORMAL, 0, &attr, &p), 1);
  EXPECT_DOUBLE_EQ(p.x, 330);
  EXPECT_DOUBLE_EQ(p.y, 240);
  KWO_GraphSelectDevice("NULL", MSG_RET);
}

TEST_F(Label, FillSpanZigzagsWithDepths) {
  ASSERT_EQ(KWO_AddDevice(recorder(), MSG_RET), 1);
  ASSERT_EQ(KWO_GraphSelectDevice("labelrec", MSG_RET), 1);
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, KWO_PlotComAddr());
  KWO_GR_FILL fill{};
  fill.attr = &attr;
  g_segs.clear();
  KWO_anFillSpan(2, 9, 0.25f, 0.75f, 3, &fill, 1);
  KWO_anFillSpan(2, 9, 0.25f, 0.75f, 4, &fill, 1);
  KWO_anFillSpan(2, 9, 0.0f, 0.0f, 5, &fill, -1);
  ASSERT_EQ(g_segs.size(), 2u) << "skip -1 draws nothing";
  const Seg a = g_segs[0], b = g_segs[1];
  EXPECT_EQ(a.y0, 3);
  EXPECT_NE(a.x0, b.x0) << "consecutive spans run in opposite directions";
  EXPECT_EQ(std::min(a.x0, a.x1), 2);
  EXPECT_EQ(std::max(a.x0, a.x1), 9);
  EXPECT_FLOAT_EQ(a.x0 == 2 ? a.z0 : a.z1, 0.25f);
  EXPECT_FLOAT_EQ(a.x0 == 2 ? a.z1 : a.z0, 0.75f);
  // A line fill turned by 90 degrees: spans come back into the device frame.
  fill.style = 1;
  fill.extra.trig.cos = 0.0f;
  fill.extra.trig.sin = 1.0f;
  g_segs.clear();
  KWO_anFillSpan(2, 9, 0.0f, 0.0f, 3, &fill, 1);
  ASSERT_EQ(g_segs.size(), 1u);
  EXPECT_EQ(g_segs[0].x0, -3);
  EXPECT_EQ(g_segs[0].x1, -3);
  EXPECT_EQ(std::min(g_segs[0].y0, g_segs[0].y1), 2);
  KWO_GraphSelectDevice("NULL", MSG_RET);
}

}  // namespace

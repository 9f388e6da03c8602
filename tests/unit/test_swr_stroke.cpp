// The line stroker on its own: with a view that maps object units to window
// pixels one to one, the mesh it makes is checked vertex by vertex (caps,
// mitres, bevels, texture coordinates along the line), and the cases that
// make no polygon (zero length, hidden, single vertices) are counted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo_test_env.h"
#include "swrender/swr_stroke.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class Stroke : public kwo_test::TempSession {
 protected:
  static constexpr int W = 200, H = 100;
  double mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double proj[16] = {2.0 / W, 0, 0, 0, 0, 2.0 / H, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
  int32_t vp[4] = {0, 0, W, H};
  std::vector<double> pts;
  igColor out_colors{};
  KWO_DS_POLYGON desc{};

  SwrStrokeInput input(const std::vector<double> &xy, float thick) {
    pts = xy;
    SwrStrokeInput in{};
    in.vertices = pts.data();
    in.vertex_count = static_cast<int32_t>(pts.size() / 2);
    in.strip = 1;
    in.value_type = 1;
    in.values_per_vertex = 2;
    in.thickness = thick;
    in.out_colors = &out_colors;
    in.model_view = mv;
    in.projection = proj;
    in.viewport = vp;
    in.pixel_scale = 1.0;
    in.action = MSG_RET;
    return in;
  }
  void TearDown() override {
    for (const void *p : {desc.vertices, static_cast<const void *>(desc.connectivity),
                          static_cast<const void *>(desc.texture_coords)})
      if (p) KWO_MemFree(const_cast<void *>(p));
    if (out_colors.flags & IG_COLOR_OWNED) KWO_MemFree(out_colors.colors);
    kwo_test::TempSession::TearDown();
  }
  const double *vertex(int i) const { return static_cast<const double *>(desc.vertices) + 3 * i; }
  int polygons() const {
    int n = 0;
    for (int32_t i = 0; i < desc.connectivity_length; i += desc.connectivity[i] + 1) ++n;
    return n;
  }
};

TEST_F(Stroke, JointAngleIsPiStraightOnAndSmallForAHairpin) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  const double right[3] = {1, 1, 0}, straight[3] = {2, 0, 0}, back[3] = {0, 0.01, 0};
  EXPECT_NEAR(mesaStrokeJointAngle(a, b, right), kPi / 2, 1e-12);
  EXPECT_NEAR(mesaStrokeJointAngle(a, b, straight), kPi, 1e-12);
  EXPECT_LT(mesaStrokeJointAngle(a, b, back), 0.02);
  EXPECT_NEAR(mesaStrokeJointAngle(a, b, b), kPi, 1e-12) << "no direction: straight";
}

TEST_F(Stroke, ATwoVertexLineIsOneQuadWithSquareCaps) {
  ASSERT_EQ(mesaStrokePolylines(&desc, input({10, 20, 50, 20}, 10)), &desc);
  ASSERT_EQ(desc.vertex_count, 4);
  ASSERT_EQ(desc.connectivity_length, 5);
  EXPECT_EQ(desc.connectivity[0], 4);
  const double want[4][2] = {{5, 25}, {5, 15}, {55, 15}, {55, 25}};
  const float tex[4][2] = {{-1, 0}, {1, 0}, {1, 50}, {-1, 50}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(vertex(i)[0], want[i][0], 1e-9) << i;
    EXPECT_NEAR(vertex(i)[1], want[i][1], 1e-9) << i;
    EXPECT_NEAR(vertex(i)[2], 0, 1e-9) << i;
    EXPECT_FLOAT_EQ(desc.texture_coords[2 * i], tex[i][0]) << i;
    EXPECT_FLOAT_EQ(desc.texture_coords[2 * i + 1], tex[i][1]) << i;
    EXPECT_EQ(desc.connectivity[i + 1], i);
  }
  EXPECT_EQ(desc.vertex_colors, nullptr);
}

TEST_F(Stroke, ARightAngleMeetsAtTheMitreCornerAndTheTextureRunsOn) {
  // Along x by 40, then a left turn up by 30.
  ASSERT_TRUE(mesaStrokePolylines(&desc, input({10, 20, 50, 20, 50, 50}, 10)));
  ASSERT_EQ(desc.vertex_count, 10);  // 2 + 3 start-side, 3 + 2 end-side
  ASSERT_EQ(polygons(), 2);
  // The first segment's end side (vertices 5 to 7): outer corner, mitre point, inner corner.
  const double end0[3][2] = {{50, 15}, {55, 15}, {45, 25}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(vertex(5 + i)[0], end0[i][0], 1e-9) << i;
    EXPECT_NEAR(vertex(5 + i)[1], end0[i][1], 1e-9) << i;
  }
  // The second segment's start side (2 to 4): inner corner, mitre point, outer corner.
  const double start1[3][2] = {{45, 25}, {55, 15}, {55, 20}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(vertex(2 + i)[0], start1[i][0], 1e-9) << i;
    EXPECT_NEAR(vertex(2 + i)[1], start1[i][1], 1e-9) << i;
  }
  // t continues: the second segment starts at the first one's length (40 + cap 5).
  EXPECT_FLOAT_EQ(desc.texture_coords[2 * 4 + 1], 45.0f);
  EXPECT_FLOAT_EQ(desc.texture_coords[2 * 9 + 1], 45.0f + 35.0f);
  // Each polygon lists its start side, then its end side.
  const int32_t conn[] = {5, 0, 1, 5, 6, 7, 5, 2, 3, 4, 8, 9};
  ASSERT_EQ(desc.connectivity_length, 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(desc.connectivity[i], conn[i]) << i;
}

TEST_F(Stroke, AHairpinGetsABevelInsideTheJoint) {
  ASSERT_TRUE(mesaStrokePolylines(&desc, input({10, 20, 100, 20, 10, 30}, 10)));
  ASSERT_EQ(desc.vertex_count, 10);
  // The end side's outer point stays within w of the joint (a mitre would reach far past it).
  for (int i = 5; i < 8; ++i) EXPECT_LE(vertex(i)[0], 100 + 5 + 1e-9) << i;
}

TEST_F(Stroke, AZeroLengthSegmentLeavesItsNeighboursJoined) {
  ASSERT_TRUE(mesaStrokePolylines(&desc, input({10, 20, 50, 20, 50, 20, 50, 50}, 10)));
  EXPECT_EQ(polygons(), 2);
  EXPECT_EQ(desc.vertex_count, 10) << "a mitre, not two caps";
}

TEST_F(Stroke, AClosedLineHasNoCaps) {
  SwrStrokeInput in = input({10, 10, 60, 10, 60, 60, 10, 60}, 4);
  const int32_t conn[] = {5, 0, 1, 2, 3, 0};
  in.connectivity = conn;
  in.connectivity_length = 6;
  ASSERT_TRUE(mesaStrokePolylines(&desc, in));
  EXPECT_EQ(polygons(), 4);
  EXPECT_EQ(desc.vertex_count, 24);
  for (int i = 0; i < desc.vertex_count; ++i) {
    EXPECT_GE(vertex(i)[0], 8 - 1e-9);
    EXPECT_LE(vertex(i)[0], 62 + 1e-9);
  }
}

TEST_F(Stroke, HiddenPolylinesAndSingleVerticesMakeNoPolygon) {
  SwrStrokeInput in = input({10, 10, 60, 10, 10, 40, 60, 40, 30, 30}, 4);
  const int32_t conn[] = {2, 0, 1, 1, 4, 2, 2, 3, -1, 2, 0, 4};
  const UCHAR hide[] = {1, 0};
  in.connectivity = conn;
  in.connectivity_length = 12;
  in.hide_count = 2;
  in.hide = hide;
  ASSERT_TRUE(mesaStrokePolylines(&desc, in));
  ASSERT_EQ(polygons(), 1) << "the first hidden, the single vertex skipped, the list ended at -1";
  EXPECT_NEAR(vertex(0)[1], 42, 1e-9);
}

TEST_F(Stroke, PartColoursGoToEveryVertexOfTheirPolyline) {
  SwrStrokeInput in = input({10, 10, 60, 10, 10, 40, 60, 40}, 4);
  const int32_t conn[] = {2, 0, 1, 2, 2, 3};
  UCHAR rgb[6] = {255, 0, 0, 0, 0, 255};
  igColor parts{};
  parts.count = 2;
  parts.colors = rgb;
  in.connectivity = conn;
  in.connectivity_length = 6;
  in.part_colors = &parts;
  ASSERT_TRUE(mesaStrokePolylines(&desc, in));
  ASSERT_EQ(desc.vertex_colors, &out_colors);
  EXPECT_TRUE(out_colors.flags & IG_COLOR_OWNED);
  ASSERT_EQ(out_colors.count, 8);
  // Vertices 0, 1 and 4, 5 are the first polyline's; 2, 3 and 6, 7 the second's.
  for (int v : {0, 1, 4, 5}) EXPECT_EQ(out_colors.colors[3 * v], 255) << v;
  for (int v : {2, 3, 6, 7}) EXPECT_EQ(out_colors.colors[3 * v + 2], 255) << v;
}

TEST_F(Stroke, DisjointPairsWithoutAList) {
  SwrStrokeInput in = input({10, 10, 60, 10, 10, 40, 60, 40, 90, 90}, 4);
  in.strip = 0;
  ASSERT_TRUE(mesaStrokePolylines(&desc, in));
  EXPECT_EQ(polygons(), 2);
  EXPECT_EQ(desc.vertex_count, 8);
}

}  // namespace

namespace {

// Vector output: dashes of 0x00FF at one pixel a bit are cut into the mesh,
// running on across the joint.
TEST_F(Stroke, FeedbackDashesAreCutAcrossJoints) {
  SwrStrokeInput in = input({10, 20, 30, 20, 30, 60}, 2);
  in.line_style = 0x100FF;
  ASSERT_TRUE(mesaStrokePolylines(&desc, in));
  ASSERT_EQ(polygons(), 5);
  EXPECT_EQ(desc.vertex_count, 22) << "one joined dash across the corner, four free ones";
  // Extents of each polygon along its own line.
  struct Box { double x0, x1, y0, y1; };
  std::vector<Box> boxes;
  for (int32_t i = 0; i < desc.connectivity_length; i += desc.connectivity[i] + 1) {
    Box b{1e9, -1e9, 1e9, -1e9};
    for (int32_t k = 1; k <= desc.connectivity[i]; ++k) {
      const double *v = vertex(desc.connectivity[i + k]);
      b.x0 = std::min(b.x0, v[0]), b.x1 = std::max(b.x1, v[0]);
      b.y0 = std::min(b.y0, v[1]), b.y1 = std::max(b.y1, v[1]);
    }
    boxes.push_back(b);
  }
  // From the cap at x = 9: on 0-8, off 8-16, on 16-21 and on round the
  // corner for 3, off 8, on 8 (y 31-39), off 8, on 8 (y 47-55), off to the end.
  EXPECT_NEAR(boxes[0].x0, 9, 1e-9);
  EXPECT_NEAR(boxes[0].x1, 17, 1e-9);
  EXPECT_NEAR(boxes[1].x0, 25, 1e-9);
  EXPECT_NEAR(boxes[2].y1, 23, 1e-9);
  EXPECT_NEAR(boxes[3].y0, 31, 1e-9);
  EXPECT_NEAR(boxes[3].y1, 39, 1e-9);
  EXPECT_NEAR(boxes[4].y0, 47, 1e-9);
  EXPECT_NEAR(boxes[4].y1, 55, 1e-9);
}

TEST_F(Stroke, FeedbackDashesSkipWholeRepeatsFarOutsideTheViewport) {
  // From far left of the viewport to inside it: the phase at x = 0 is that
  // of the whole line, as if every repeat had been cut.
  SwrStrokeInput in = input({-16000, 50, 40, 50}, 2);
  in.line_style = 0x100FF;
  ASSERT_TRUE(mesaStrokePolylines(&desc, in));
  ASSERT_GT(polygons(), 0);
  ASSERT_LT(polygons(), 10) << "the part far outside is not cut";
  double last_start = -1e9;
  for (int32_t i = 0; i < desc.connectivity_length; i += desc.connectivity[i] + 1) {
    double x0 = 1e9;
    for (int32_t k = 1; k <= desc.connectivity[i]; ++k) x0 = std::min(x0, vertex(desc.connectivity[i + k])[0]);
    last_start = std::max(last_start, x0);
  }
  // Dashes start every 16 pixels from the cap at x = -16001.
  EXPECT_NEAR(std::fmod(last_start + 16001, 16.0), 0, 1e-6);
}

}  // namespace

namespace {

TEST_F(Stroke, AVertexInTheEyePlaneDropsItsSegmentsOnly) {
  // A perspective view: the eye at the origin looking down -z.
  const double persp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -11.0 / 9, -1, 0, 0, -20.0 / 9, 0};
  std::memcpy(proj, persp, sizeof proj);
  std::vector<double> xyz = {0, 0, 0, 1, 1, -5, 2, 1, -5};
  SwrStrokeInput in = input({}, 4);
  in.vertices = xyz.data();
  in.vertex_count = 3;
  in.values_per_vertex = 3;
  ASSERT_TRUE(mesaStrokePolylines(&desc, in));
  EXPECT_EQ(polygons(), 1);
  for (int i = 0; i < desc.vertex_count; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(vertex(i)[k]));
}

}  // namespace

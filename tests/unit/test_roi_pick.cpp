// The pick workers of the drawable regions: nearest vertex and nearest
// segment in window pixels, float and double, against hand-worked cases
// (ties, the closing edge, empty and zero-length input, perspective
// division and depth).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "volumes/roi_draw.h"

namespace {

// Identity into a 200-pixel viewport at (100, 100): window = 100 + (q + 1) * 100.
const double kIdent[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kVp[4] = {100, 100, 200, 200};

std::vector<float> as_float(const std::vector<double> &v) { return std::vector<float>(v.begin(), v.end()); }
void as_float(const double *m, float out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
}

struct Both {
  int64_t k;
  double d;
};
Both vertex(const std::vector<double> &v, float x, float y, const double *T = kIdent) {
  const float pt[2] = {x, y};
  float Tf[16];
  as_float(T, Tf);
  double dd = -1, df = -1;
  const int64_t n = static_cast<int64_t>(v.size() / 3);
  int64_t kd = igPickNearestVertexDouble(v.data(), n, pt, T, kVp, &dd);
  std::vector<float> f = as_float(v);
  int64_t kf = igPickNearestVertexFloat(f.data(), n, pt, Tf, kVp, &df);
  EXPECT_EQ(kd, kf);
  EXPECT_NEAR(dd, df, 1e-3);
  return {kd, dd};
}
Both segment(const std::vector<double> &v, float x, float y, int closed, const double *T = kIdent) {
  const float pt[2] = {x, y};
  float Tf[16];
  as_float(T, Tf);
  double dd = -1, df = -1;
  const int64_t n = static_cast<int64_t>(v.size() / 3);
  int64_t kd = igPickNearestSegmentDouble(v.data(), n, pt, closed, T, kVp, &dd);
  std::vector<float> f = as_float(v);
  int64_t kf = igPickNearestSegmentFloat(f.data(), n, pt, closed, Tf, kVp, &df);
  EXPECT_EQ(kd, kf);
  EXPECT_NEAR(dd, df, 1e-3);
  return {kd, dd};
}

// A square of side 1 in normalised units: 100 pixels, from (150, 150).
const std::vector<double> kSquare = {-0.5, -0.5, 0, 0.5, -0.5, 0, 0.5, 0.5, 0, -0.5, 0.5, 0};

TEST(RoiPick, NearestVertexAndDistance) {
  Both b = vertex(kSquare, 255, 148);
  EXPECT_EQ(b.k, 1);
  EXPECT_NEAR(b.d, std::hypot(5.0, 2.0), 1e-9);
  b = vertex(kSquare, 140, 260);
  EXPECT_EQ(b.k, 3);
  EXPECT_NEAR(b.d, std::hypot(10.0, 10.0), 1e-9);
}

TEST(RoiPick, VertexTiesKeepTheFirst) {
  // (200, 150) lies as far from vertex 0 as from vertex 1.
  EXPECT_EQ(vertex(kSquare, 200, 150).k, 0);
  EXPECT_EQ(vertex(kSquare, 200, 250).k, 2);
}

TEST(RoiPick, VertexDepthIsIgnored) {
  const std::vector<double> v = {0, 0, 0.9, 0.2, 0, 0};
  Both b = vertex(v, 200, 200);
  EXPECT_EQ(b.k, 0);
  EXPECT_NEAR(b.d, 0, 1e-9);
}

TEST(RoiPick, EmptyInput) {
  const float pt[2] = {0, 0};
  float Tf[16];
  as_float(kIdent, Tf);
  double d = 7;
  EXPECT_EQ(igPickNearestVertexDouble(nullptr, 0, pt, kIdent, kVp, &d), -1);
  EXPECT_EQ(d, 0);
  d = 7;
  EXPECT_EQ(igPickNearestSegmentFloat(nullptr, 0, pt, 1, Tf, kVp, &d), -1);
  EXPECT_EQ(d, 0);
  // One vertex is no open segment; closed, it is a segment of length 0.
  const std::vector<double> one = {0, 0, 0};
  d = 7;
  EXPECT_EQ(igPickNearestSegmentDouble(one.data(), 1, pt, 0, kIdent, kVp, &d), -1);
  EXPECT_EQ(d, 0);
  Both b = segment(one, 203, 204, 1);
  EXPECT_EQ(b.k, 0);
  EXPECT_NEAR(b.d, 5, 1e-9);
  // No distance wanted.
  EXPECT_EQ(igPickNearestVertexDouble(kSquare.data(), 4, pt, kIdent, kVp, nullptr), 0);
}

TEST(RoiPick, ClosingEdgeCountsOnlyWhenClosed) {
  // Just outside the left side, which is the closing edge 3 -> 0.
  Both closed = segment(kSquare, 147, 200, 1);
  EXPECT_EQ(closed.k, 0);
  EXPECT_NEAR(closed.d, 3, 1e-9);
  Both open = segment(kSquare, 147, 200, 0);
  EXPECT_EQ(open.k, 1);  // the bottom and top corners tie; the bottom side comes first
  EXPECT_NEAR(open.d, std::hypot(3.0, 50.0), 1e-9);
}

TEST(RoiPick, SegmentEndsAndInterior) {
  // Beyond the end of the bottom side: the distance to its end point.
  const std::vector<double> path = {-0.5, -0.5, 0, 0.5, -0.5, 0};
  Both b = segment(path, 260, 140, 0);
  EXPECT_EQ(b.k, 1);
  EXPECT_NEAR(b.d, std::hypot(10.0, 10.0), 1e-9);
  b = segment(path, 180, 140, 0);
  EXPECT_NEAR(b.d, 10, 1e-9);
  // Zero-length segments divide by nothing.
  const std::vector<double> same = {0, 0, 0, 0, 0, 0, 0.5, 0, 0};
  b = segment(same, 200, 203, 0);
  EXPECT_EQ(b.k, 1);
  EXPECT_NEAR(b.d, 3, 1e-9);
}

TEST(RoiPick, SegmentTiesKeepTheFirst) {
  // The centre of the square is 50 pixels from every side.
  Both b = segment(kSquare, 200, 200, 1);
  EXPECT_EQ(b.k, 0);
  EXPECT_NEAR(b.d, 50, 1e-9);
  EXPECT_EQ(segment(kSquare, 200, 200, 0).k, 1);
}

TEST(RoiPick, SegmentDepthCounts) {
  // The segment lies at normalised depth 0.5; the point at depth 0.
  const std::vector<double> v = {-0.5, 0, 0.5, 0.5, 0, 0.5};
  Both b = segment(v, 200, 203, 0);
  EXPECT_NEAR(b.d, std::hypot(3.0, 0.5), 1e-9);
}

TEST(RoiPick, TransformWithDivision) {
  // Scale by 2, move by (0.1, 0) and divide by w = 2: x' = (2x + 0.1) / 2.
  const double T[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0.1, 0, 0, 2};
  const std::vector<double> v = {0.3, 0.4, 0};
  Both b = vertex(v, 0, 0, T);
  const double X = 100 + ((2 * 0.3 + 0.1) / 2 + 1) * 100, Y = 100 + (0.4 + 1) * 100;
  EXPECT_EQ(b.k, 0);
  EXPECT_NEAR(b.d, std::hypot(X, Y), 1e-6);
}

}  // namespace

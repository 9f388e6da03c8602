// Contour engine internals the language reaches only through whole outputs:
// key comparison, exact-vertex crossings, single-point lines, filled band
// polygons of one triangle, mesh segments joined into closed polylines, and
// the level values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kwo/an_contour.h"

using namespace kwo_contour_og;

namespace {

KWO_CONTOUR_INPUT grid(const std::vector<double> &z, int nx, int ny) {
  KWO_CONTOUR_INPUT in;
  in.vd = z.data();
  in.gd = z.data();
  in.vformat = in.gformat = 2;
  in.n = nx;
  in.m = ny;
  in.minval = -1e300;
  in.maxval = 1e300;
  return in;
}

KWO_CONTOUR_INPUT mesh(const std::vector<double> &z, const std::vector<double> &g, const std::vector<int32_t> &poly) {
  KWO_CONTOUR_INPUT in;
  in.vd = z.data();
  in.gd = g.data();
  in.vformat = 1;
  in.gformat = 3;
  in.n = static_cast<int32_t>(z.size());
  in.poly = poly.empty() ? nullptr : poly.data();
  in.npoly = static_cast<int32_t>(poly.size());
  in.minval = -1e300;
  in.maxval = 1e300;
  return in;
}

std::vector<std::vector<int32_t>> entries(const std::vector<int32_t> &conn) {
  std::vector<std::vector<int32_t>> out;
  for (size_t i = 0; i < conn.size();) {
    const int32_t n = conn[i];
    if (n < 0 || i + 1 + n > conn.size()) break;
    out.emplace_back(conn.begin() + static_cast<long>(i) + 1, conn.begin() + static_cast<long>(i) + 1 + n);
    i += 1 + static_cast<size_t>(n);
  }
  return out;
}

TEST(AnContour, KeyComparison) {
  EXPECT_EQ(igContourCompareVertexKeys({1, 2, 0.5}, {1, 2, 0.5009}), 0);
  EXPECT_EQ(igContourCompareVertexKeys({1, 2, 0.5}, {1, 2, 0.502}), -1);
  EXPECT_EQ(igContourCompareVertexKeys({1, 3, 0.0}, {1, 2, 0.9}), 1);
  EXPECT_EQ(igContourCompareVertexKeys({0, 9, 0.9}, {1, 2, 0.0}), -1);
  EXPECT_EQ(igContourKeyCompareExact({1, 2, 0.5}, {1, 2, 0.5009}), -1);
}

TEST(AnContour, PeakGivesOneClosedCounterClockwiseLine) {
  std::vector<double> z(25, 0.0);
  z[12] = 4.0;
  KWO_CONTOUR_INPUT in = grid(z, 5, 5);
  KWO_CONTOUR_LEVEL lv;
  ASSERT_TRUE(igContourTraceGrid(lv, in, 1.0));
  ASSERT_TRUE(igContourLevelCoords(lv, in));
  auto e = entries(lv.conn);
  ASSERT_EQ(e.size(), 1u);
  const auto &p = e[0];
  ASSERT_GE(p.size(), 4u);
  const double *c = lv.coords.data();
  EXPECT_DOUBLE_EQ(c[3 * p.front()], c[3 * p.back()]);
  EXPECT_DOUBLE_EQ(c[3 * p.front() + 1], c[3 * p.back() + 1]);
  double area = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i)
    area += c[3 * p[i]] * c[3 * p[i + 1] + 1] - c[3 * p[i + 1]] * c[3 * p[i] + 1];
  EXPECT_GT(area, 0.0);
  for (int32_t v : p) EXPECT_NEAR(c[3 * v + 2], 1.0, 1e-12);
}

TEST(AnContour, LevelOnAVertexIsNotRepeated) {
  // A ramp rising to the right; the level equals the values of column 1.
  std::vector<double> z = {0, 1, 2, 0, 1, 2, 0, 1, 2};
  KWO_CONTOUR_INPUT in = grid(z, 3, 3);
  KWO_CONTOUR_LEVEL lv;
  ASSERT_TRUE(igContourTraceGrid(lv, in, 1.0));
  ASSERT_TRUE(igContourLevelCoords(lv, in));
  auto e = entries(lv.conn);
  ASSERT_EQ(e.size(), 1u);
  // One vertex per row on x = 1, from the top border down (higher values left).
  ASSERT_EQ(e[0].size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(lv.coords[3 * e[0][i]], 1.0);
    EXPECT_DOUBLE_EQ(lv.coords[3 * e[0][i] + 1], 2.0 - static_cast<double>(i));
  }
}

TEST(AnContour, IsolatedCrossingMakesNoLine) {
  // The only crossing lies between NaN triangles: a one-point line is dropped.
  std::vector<double> z = {0, 2, NAN, NAN};
  KWO_CONTOUR_INPUT in = grid(z, 2, 2);
  KWO_CONTOUR_LEVEL lv;
  ASSERT_TRUE(igContourTraceGrid(lv, in, 1.0));
  EXPECT_EQ(lv.vertices.size(), 0u);
  EXPECT_EQ(igContourCountEntries(lv.conn), 0);
}

// The band [low, high] of one triangle with values z over the points g.
KWO_CONTOUR_LEVEL band_of(const std::vector<double> &z, const std::vector<double> &g, double low, double high) {
  KWO_CONTOUR_INPUT in = mesh(z, g, {});
  KWO_CONTOUR_LEVEL lv;
  lv.low = low;
  lv.high = high;
  EXPECT_TRUE(igContourBands(lv, in));
  return lv;
}

TEST(AnContour, BandPolygonsOfOneTriangle) {
  const std::vector<double> g = {0, 0, 1, 1, 0, 2, 0, 1, 3};
  // A band that covers the triangle gives its three corners.
  KWO_CONTOUR_LEVEL whole = band_of({1, 2, 3}, g, 0.5, 3.5);
  auto e = entries(whole.conn);
  ASSERT_EQ(e.size(), 1u);
  ASSERT_EQ(e[0].size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(whole.vertices[e[0][k]].first, k);
    EXPECT_EQ(whole.vertices[e[0][k]].second, k);
  }
  // One edge from 0 to 4 holds both band ends: 1 at t 0.25, 3 at t 0.75, in walk order.
  KWO_CONTOUR_LEVEL cut = band_of({0, 4, 2}, g, 1, 3);
  e = entries(cut.conn);
  ASSERT_EQ(e.size(), 1u);
  ASSERT_GE(e[0].size(), 3u);
  EXPECT_DOUBLE_EQ(cut.vertices[e[0][0]].fraction, 0.25);
  EXPECT_DOUBLE_EQ(cut.vertices[e[0][1]].fraction, 0.75);
  // A flat triangle at the band's low end belongs to the band below.
  EXPECT_TRUE(band_of({1, 1, 1}, g, 1, 2).conn.empty());
}

TEST(AnContour, MeshLinesShareVerticesAndClose) {
  // A square of four triangles around a high centre: one closed line whose
  // first and last vertex numbers are equal.
  std::vector<double> z = {0, 0, 0, 0, 2};
  std::vector<double> g = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 1, 1, 2};
  std::vector<int32_t> poly = {3, 0, 1, 4, 3, 1, 2, 4, 3, 2, 3, 4, 3, 3, 0, 4, -1};
  KWO_CONTOUR_INPUT in = mesh(z, g, poly);
  KWO_CONTOUR_LEVEL lv;
  ASSERT_TRUE(igContourMeshLines(lv, in, 1.0));
  EXPECT_EQ(lv.vertices.size(), 4u);  // one per crossed spoke, shared by two triangles
  auto e = entries(lv.conn);
  ASSERT_EQ(e.size(), 1u);
  ASSERT_EQ(e[0].size(), 5u);
  EXPECT_EQ(e[0].front(), e[0].back());
}

TEST(AnContour, MeshFanSkipsInvalidTail) {
  // The last vertex is NaN: the fan turns about the last valid one.
  std::vector<double> z = {0, 2, 2, NAN};
  std::vector<double> g = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  std::vector<int32_t> poly = {4, 0, 1, 2, 3};
  KWO_CONTOUR_INPUT in = mesh(z, g, poly);
  KWO_CONTOUR_LEVEL lv;
  ASSERT_TRUE(igContourMeshLines(lv, in, 1.0));
  EXPECT_EQ(lv.vertices.size(), 2u);
}

TEST(AnContour, LevelValues) {
  std::vector<double> v = igContourLevelValues(false, {}, true, 5, 0.0, 8.0);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_DOUBLE_EQ(v[0], 0.0);
  EXPECT_DOUBLE_EQ(v[4], 8.0);
  EXPECT_DOUBLE_EQ(v[1], 2.0);
  std::vector<double> given = {5, 1, 3};
  EXPECT_EQ(igContourLevelValues(true, given, false, 6, 0, 1), given);
  std::vector<double> a = igContourLevelValues(false, {}, false, 6, 0.3, 9.7);
  ASSERT_GE(a.size(), 2u);
  EXPECT_LE(a.front(), 0.3);
  EXPECT_GE(a.back(), 9.7);
}

}  // namespace

namespace {

double tri_value(const std::vector<double> &z, int nx, double x, double y) {
  const int c = std::min(static_cast<int>(std::floor(x)), nx - 2), r = static_cast<int>(std::floor(y));
  const double fx = x - c, fy = y - r;
  const double ll = z[r * nx + c], lr = z[r * nx + c + 1], ul = z[(r + 1) * nx + c], ur = z[(r + 1) * nx + c + 1];
  if (fx + fy <= 1) return ll + fx * (lr - ll) + fy * (ul - ll);
  return ur + (1 - fx) * (ul - ur) + (1 - fy) * (lr - ur);
}

TEST(AnContourTicks, PeakTicksPointOutwardAndDownhill) {
  const int n = 9;
  std::vector<double> z(n * n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) z[r * n + c] = 10.0 - ((c - 4.2) * (c - 4.2) + (r - 3.9) * (r - 3.9));
  KWO_CONTOUR_INPUT in = grid(z, n, n);
  std::vector<KWO_CONTOUR_LEVEL> levels;
  igContourComputeAll(levels, in, {5.0}, false);
  double mn[3], mx[3], f[3];
  const double aniso[3] = {1, 1, 1};
  igContourDataRange(in, mn, mx);
  igContourAnisotropy(mn, mx, aniso, f);
  igContourLevelTicks(levels[0], in, f, 0.5, 0.1);
  const std::vector<double> &t = levels[0].ticks;
  ASSERT_GE(t.size(), 6u * 8);
  for (size_t i = 0; i + 5 < t.size(); i += 6) {
    const double bx = t[i], by = t[i + 1], tx = t[i + 3], ty = t[i + 4];
    EXPECT_GT(std::hypot(tx - 4.2, ty - 3.9), std::hypot(bx - 4.2, by - 3.9)) << "tick " << i / 6;
    EXPECT_LT(tri_value(z, n, tx, ty), 5.0) << "tick " << i / 6;
    EXPECT_NEAR(tri_value(z, n, bx, by), 5.0, 1e-9);
  }
}

TEST(AnContourTicks, RampTicksAgainstTheGradient) {
  // z = x + 2y, heights the values: every tick points down the slope, against
  // (1, 2) in the plane, and is perpendicular to the line.
  const int nx = 6, ny = 5;
  std::vector<double> z(nx * ny);
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) z[r * nx + c] = c + 2.0 * r;
  KWO_CONTOUR_INPUT in = grid(z, nx, ny);
  std::vector<KWO_CONTOUR_LEVEL> levels;
  igContourComputeAll(levels, in, {3.3, 6.7}, false);
  const double f[3] = {1, 1, 1};
  for (KWO_CONTOUR_LEVEL &lv : levels) {
    igContourLevelTicks(lv, in, f, 0.75, 0.2);
    ASSERT_FALSE(lv.ticks.empty());
    for (size_t i = 0; i + 5 < lv.ticks.size(); i += 6) {
      const double dx = lv.ticks[i + 3] - lv.ticks[i], dy = lv.ticks[i + 4] - lv.ticks[i + 1],
                   dz = lv.ticks[i + 5] - lv.ticks[i + 2];
      EXPECT_LT(dx * 1 + dy * 2, 0.0);
      EXPECT_LT(dz, 0.0);  // the heights are the values: down the slope
      EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.2, 1e-6);
      EXPECT_NEAR(dx * 2 - dy * 1, 0.0, 1e-6);  // along the gradient, across the line
    }
  }
}

TEST(AnContourTicks, ProjectedTicksTurnRightOfTheWalk) {
  // Grid lines keep higher values on the left: turned right is downhill.
  const int nx = 6, ny = 5;
  std::vector<double> z(nx * ny);
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) z[r * nx + c] = c + 2.0 * r;
  KWO_CONTOUR_INPUT in = grid(z, nx, ny);
  std::vector<KWO_CONTOUR_LEVEL> levels;
  igContourComputeAll(levels, in, {4.4}, false);
  const double f[3] = {1, 1, 1};
  igContourLevelTicks(levels[0], in, f, 0.75, 0.2, true);
  ASSERT_FALSE(levels[0].ticks.empty());
  for (size_t i = 0; i + 5 < levels[0].ticks.size(); i += 6) {
    const double dx = levels[0].ticks[i + 3] - levels[0].ticks[i], dy = levels[0].ticks[i + 4] - levels[0].ticks[i + 1];
    EXPECT_LT(dx + 2 * dy, 0.0);
    EXPECT_NEAR(std::hypot(dx, dy), 0.2, 1e-9);
    EXPECT_DOUBLE_EQ(levels[0].ticks[i + 5], levels[0].ticks[i + 2]);
  }
}

TEST(AnContourTicks, ShortLineGetsOneTickAtItsStart) {
  std::vector<double> z = {0, 0, 1, 1};
  KWO_CONTOUR_INPUT in = grid(z, 2, 2);
  std::vector<KWO_CONTOUR_LEVEL> levels;
  igContourComputeAll(levels, in, {0.5}, false);
  const double f[3] = {1, 1, 1};
  igContourLevelTicks(levels[0], in, f, 5.0, 0.1);
  ASSERT_EQ(levels[0].ticks.size(), 6u);
  const int32_t first = levels[0].conn[1];
  EXPECT_DOUBLE_EQ(levels[0].ticks[0], levels[0].coords[3 * first]);
  EXPECT_DOUBLE_EQ(levels[0].ticks[1], levels[0].coords[3 * first + 1]);
}

TEST(AnContourTicks, AnisotropyFactors) {
  const double mn[3] = {0, 0, 0}, mx[3] = {10, 5, 0}, aniso[3] = {1, 1, 2};
  double f[3];
  igContourAnisotropy(mn, mx, aniso, f);
  EXPECT_DOUBLE_EQ(f[0], 1.0);
  EXPECT_DOUBLE_EQ(f[1], 2.0);
  EXPECT_DOUBLE_EQ(f[2], 2.0);  // a flat extent keeps its factor unscaled
}

}  // namespace

// Geometry services: polygon and surface normals, frustum planes, the two
// viewport tests and segment length, against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/ds_services.h"

namespace {

void expect_vec(const float *got, std::vector<float> want, const char *what, float tol = 1e-6f) {
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " element " << i;
}

const float kS = 1.0f / std::sqrt(2.0f);

TEST(GeometryServices, TriangleThroughAListHasItsNormalOnEveryVertex) {
  const float v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const int32_t conn[] = {3, 0, 1, 2, -1};
  float vn[9], pn[3];
  std::memset(vn, 0x7f, sizeof vn);
  KWO_DSComputePolyNormals(v, 3, conn, 5, vn, pn);
  expect_vec(pn, {0, 0, 1}, "polygon");
  expect_vec(vn, {0, 0, 1, 0, 0, 1, 0, 0, 1}, "vertices");
  // Double precision, and the same triangle without a list.
  const double vd[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  double vnd[9], pnd[3];
  KWO_DSComputePolyNormals_d(vd, 3, conn, 5, vnd, pnd);
  EXPECT_DOUBLE_EQ(pnd[2], 1.0);
  EXPECT_DOUBLE_EQ(vnd[8], 1.0);
  KWO_DSComputePolyNormals(v, 3, nullptr, 0, vn, pn);
  expect_vec(pn, {0, 0, 1}, "no list polygon");
  expect_vec(vn, {0, 0, 1, 0, 0, 1, 0, 0, 1}, "no list vertices");
}

TEST(GeometryServices, PolygonNormalsSumTriangleNormalsAndVerticesSumPolygons) {
  // A unit square in z = 0 (two unit triangle normals: (0, 0, 2), not
  // rescaled) and a triangle in x = 0 sharing vertex 0 (normal (1, 0, 0)).
  const float v[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 3, 0};
  const int32_t conn[] = {4, 0, 1, 2, 3, 0, 3, 0, 5, 4, -1, 3, 0, 1, 2};
  float vn[18], pn[9];
  std::memset(pn, 0, sizeof pn);
  KWO_DSComputePolyNormals(v, 6, conn, 15, vn, pn);
  expect_vec(pn, {0, 0, 2, 1, 0, 0, 0, 0, 0}, "polygons");  // [0] skipped, -1 ends before the last entry
  expect_vec(vn, {1, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0, 0}, "vertices");
  // Without a list: the strip triangles (0,1,2), (1,2,3), (2,3,4), (3,4,5).
  float all[18], one[3];
  KWO_DSComputePolyNormals(v, 6, nullptr, 0, all, one);
  // (0,1,2): +z; (1,2,3): +z; (2,3,4): c-b=(0,-1,1), a-b=(1,0,0) -> (0,1,1)/sqrt2;
  // (3,4,5): c-b=(0,3,-1), a-b=(0,1,-1) -> (-3+1, 0, 0)/2 = (-1,0,0).
  expect_vec(one, {-1, kS, 2 + kS}, "strip");
  for (int i = 0; i < 6; ++i) expect_vec(all + 3 * i, {-1, kS, 2 + kS}, "strip vertex");
}

TEST(GeometryServices, ListEntriesPastTheEndOrOutOfRangeContributeNothing) {
  const float v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // The entry [5, 0, 1, 2] in a list of 4 integers ends processing.
  const int32_t past[] = {5, 0, 1, 2};
  float vn[9], pn[6] = {9, 9, 9, 9, 9, 9};
  std::memset(vn, 0x7f, sizeof vn);
  KWO_DSComputePolyNormals(v, 3, past, 4, vn, pn);
  expect_vec(vn, {0, 0, 0, 0, 0, 0, 0, 0, 0}, "zeroed");
  expect_vec(pn, {9, 9, 9}, "untouched");
  // A vertex index outside the vertex list: a zero polygon normal, no reads.
  const int32_t bad[] = {3, 0, 1, 7, 3, 2, 0, 1};
  KWO_DSComputePolyNormals(v, 3, bad, 8, vn, pn);
  expect_vec(pn, {0, 0, 0, 0, 0, 1}, "bad then good");
  expect_vec(vn, {0, 0, 1, 0, 0, 1, 0, 0, 1}, "only the good entry");
  // Degenerate triangle: (0, 0, 0).
  const float line[] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  KWO_DSComputePolyNormals(line, 3, nullptr, 0, vn, pn);
  expect_vec(pn, {0, 0, 0}, "degenerate");
}

TEST(GeometryServices, TwoByTwoSurfaceInBothModes) {
  // Points row after row: (0,0,0) (2,0,0) / (0,3,0) (2,3,1). right x down of
  // the one cell: (2,0,0) x (0,3,0) = (0,0,6) -> (0,0,1).
  const float p[] = {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 1};
  float flat[12], smooth[12];
  KWO_DSComputeSurfaceNormals(p, 2, 2, flat, 1);
  for (int i = 0; i < 4; ++i) expect_vec(flat + 3 * i, {0, 0, 1}, "flat");
  KWO_DSComputeSurfaceNormals(p, 2, 2, smooth, 0);
  // Each corner: its one cross product, unit.
  expect_vec(smooth, {0, 0, 1}, "corner 0 right x down");
  // Corner (0,1): down x left = (0,3,1) x (-2,0,0) = (0,-2,6)/sqrt40.
  const float r40 = std::sqrt(40.0f);
  expect_vec(smooth + 3, {0, -2 / r40, 6 / r40}, "corner 1 down x left");
  // Corner (1,0): up x right = (0,-3,0) x (2,3,1) = (-3,0,6)/sqrt45.
  const float r45 = std::sqrt(45.0f);
  expect_vec(smooth + 6, {-3 / r45, 0, 6 / r45}, "corner 2 up x right");
  // Corner (1,1): left x up = (-2,0,-1) x (0,-3,-1) = (-3,-2,6)/7.
  expect_vec(smooth + 9, {-3 / 7.0f, -2 / 7.0f, 6 / 7.0f}, "corner 3 left x up");
}

TEST(GeometryServices, SurfaceEdgesAndInteriorAverage) {
  // A 3 x 3 plane z = 0 with unit spacing, and its centre raised to z = 1.
  std::vector<float> p;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) p.insert(p.end(), {float(c), float(r), r == 1 && c == 1 ? 1.0f : 0.0f});
  float n[27];
  KWO_DSComputeSurfaceNormals(p.data(), 3, 3, n, 0);
  // The centre: right x down = (1,0,-1) x (0,1,-1) = (1,1,1)/sqrt3, and the
  // other three mirror it: the average is (0, 0, 1/sqrt3).
  expect_vec(n + 12, {0, 0, 1 / std::sqrt(3.0f)}, "centre", 1e-6f);
  // Row 0, column 1: right x down = (1,0,0) x (0,1,1) = (0,-1,1)/sqrt2 and
  // down x left = (0,1,1) x (-1,0,0) = (0,-1,1)/sqrt2, times 0.5 summed.
  expect_vec(n + 3, {0, -kS, kS}, "edge average", 1e-6f);
  // Corner (0,0): right x down = (1,0,0) x (0,1,0) = (0,0,1).
  expect_vec(n, {0, 0, 1}, "corner");
  // Flat mode: the last column and row borrow the cell to the left / above.
  float f[27];
  KWO_DSComputeSurfaceNormals(p.data(), 3, 3, f, 1);
  // Point (2,2) uses cell (1,1): right=(1,0,-1), down=(0,1,-1): (1,1,1)/sqrt3.
  const float r3 = 1 / std::sqrt(3.0f);
  expect_vec(f + 24, {r3, r3, r3}, "last corner");
  expect_vec(f + 12, {r3, r3, r3}, "the cell it starts");
  // Row 2, column 0 uses the cell above, from P(1,0): right = (1,0,1),
  // down = (0,1,0), giving (-1,0,1)/sqrt2.
  expect_vec(f + 18, {-kS, 0, kS}, "last row");
  // A single row has no cells: zero normals, no reads past the grid.
  float one[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  KWO_DSComputeSurfaceNormals(p.data(), 3, 1, one, 0);
  expect_vec(one, {0, 0, 0, 0, 0, 0, 0, 0, 0}, "one row");
}

void ortho(float *m, float l, float r, float b, float t, float n, float f) {
  // Column-vector form stored by rows as the matrix routines keep it
  // (translation in the last row).
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = 2 / (r - l);
  m[5] = 2 / (t - b);
  m[10] = -2 / (f - n);
  m[12] = -(r + l) / (r - l);
  m[13] = -(t + b) / (t - b);
  m[14] = -(f + n) / (f - n);
  m[15] = 1;
}

TEST(GeometryServices, FrustumOfTheOrthographicUnitCube) {
  float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, p[16], planes[24];
  ortho(p, -1, 1, -1, 1, -1, 1);
  KWO_DSExtractFrustum(planes, id, p);
  expect_vec(planes, {-1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, -1, 0, 1, 0, 0, 1, 1, 0, 0, -1, 1}, "cube");
  // A box 0..4 x 0..2, near 1, far 3, with a model-view that moves by
  // (1,0,0): in the model's coordinates x runs -1..3.
  double idd[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}, pd[16], pl[24];
  float pf[16];
  ortho(pf, 0, 4, 0, 2, 1, 3);
  for (int i = 0; i < 16; ++i) pd[i] = pf[i];
  KWO_DSExtractFrustum_d(pl, idd, pd);
  // right x <= 3, left x >= -1, bottom y >= 0, top y <= 2, far z >= -3, near z <= -1.
  const double want[24] = {-1, 0, 0, 3, 1, 0, 0, 1, 0, 1, 0, 0, 0, -1, 0, 2, 0, 0, 1, 3, 0, 0, -1, -1};
  for (int i = 0; i < 24; ++i) EXPECT_NEAR(pl[i], want[i], 1e-6) << i;
}

TEST(GeometryServices, PerspectiveFrustumPlanesAreUnitAndPassThroughTheCorners) {
  // glFrustum(-1, 1, -1, 1, 1, 10) in the stored layout.
  const double n = 1, f = 10;
  double p[16] = {n, 0, 0, 0, 0, n, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
  double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, pl[24];
  KWO_DSExtractFrustum_d(pl, id, p);
  // Right plane through (1,0,-1) and (10,0,-10): -x - z >= 0 -> (-1,0,-1,0)/sqrt2;
  // far z >= -10 -> (0,0,1,10); near z <= -1 -> (0,0,-1,-1).
  const double s = 1 / std::sqrt(2.0);
  const double want[24] = {-s, 0, -s, 0, s, 0, -s, 0, 0, s, -s, 0, 0, -s, -s, 0, 0, 0, 1, 10, 0, 0, -1, -1};
  for (int i = 0; i < 24; ++i) EXPECT_NEAR(pl[i], want[i], 1e-9) << i;
}

TEST(GeometryServices, ViewportAgainstProjectedBoxes) {
  const int32_t vp[4] = {0, 0, 100, 50};
  // {box face 0..3 then 4..7 (x, y pairs), crossing answer, face 0..3 holds the centre}
  struct Case {
    const char *what;
    float box[16];
    int crosses;
    int inside;
  } cases[] = {
      {"encloses the viewport", {-10, -10, 110, -10, 110, 60, -10, 60, -20, -20, 120, -20, 120, 70, -20, 70}, 0, 1},
      {"inside the viewport", {10, 10, 20, 10, 20, 20, 10, 20, 12, 12, 22, 12, 22, 22, 12, 22}, 0, 0},
      {"straddles the right edge", {90, 10, 110, 10, 110, 20, 90, 20, 90, 10, 110, 10, 110, 20, 90, 20}, 1, 0},
      {"far away", {200, 200, 300, 200, 300, 300, 200, 300, 200, 200, 300, 200, 300, 300, 200, 300}, 0, 0},
      // Only the edge 0-4 between the faces crosses the viewport's left edge.
      {"one connecting edge", {-50, 25, -40, 25, -40, 30, -50, 30, 50, 25, 500, 25, 500, 30, 50, 30}, 1, 0},
      {"clockwise face", {-10, -10, -10, 60, 110, 60, 110, -10, -10, -10, -10, 60, 110, 60, 110, -10}, 0, 0},
      {"centre on the border", {50, 25, 60, 25, 60, 40, 50, 40, 50, 25, 60, 25, 60, 40, 50, 40}, 0, 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(KWO_DSCheckVPBVIntersection(c.box, vp), c.crosses) << c.what;
    EXPECT_EQ(KWO_DSCheckVPinBV(c.box, vp), c.inside) << c.what;
  }
  // Integer halving of the centre: (0 + 5 / 2, 0 + 5 / 2) = (2, 2).
  const int32_t odd[4] = {0, 0, 5, 5};
  const float at2[8] = {2, 2, 3, 2, 3, 3, 2, 3};
  EXPECT_EQ(KWO_DSCheckVPinBV(at2, odd), 1);
  const float past2[8] = {2.25f, 2, 3, 2, 3, 3, 2.25f, 3};
  EXPECT_EQ(KWO_DSCheckVPinBV(past2, odd), 0);
  // Parallel segments never cross, even overlapping ones.
  const float flat_box[16] = {0, 0, 100, 0, 100, 0, 0, 0, 0, 0, 100, 0, 100, 0, 0, 0};
  const int32_t wide[4] = {-10, 0, 200, 50};
  EXPECT_EQ(KWO_DSCheckVPBVIntersection(flat_box, wide), 0);
}

TEST(GeometryServices, LineLength) {
  EXPECT_EQ(KWO_DSLineLength(0, 0, 3, 4), 5.0f);
  EXPECT_EQ(KWO_DSLineLength(1, 1, 1, 1), 0.0f);
  // Computed in double: no overflow of the squares of large floats.
  EXPECT_FLOAT_EQ(KWO_DSLineLength(0, 0, 3e30f, 4e30f), 5e30f);
  EXPECT_FLOAT_EQ(KWO_DSLineLength(-1, 2, 2, -2), 5.0f);
}

}  // namespace

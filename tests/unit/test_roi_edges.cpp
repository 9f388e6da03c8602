// The region scan converter's exported edge-list functions and the plane
// fit: edges of each kind and their flags, a mask whose clip starts below
// row 0, several polygons with erasing ones, more than 512 polygons open on
// one row, and fitted normals against NumPy's eigh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/roi_edge.h"
#include "kwo_test_oracle.h"
#include "volumes/roi_int.h"

namespace {

class RoiEdges : public kwo_test::TempSession {};

KWO_AN_RASTER raster(int64_t w, int64_t h, void *data, int rule, unsigned char *boundary = nullptr) {
  KWO_AN_RASTER r{};
  r.width = w, r.height = h, r.data = data, r.boundary = boundary, r.rule = rule;
  return r;
}

// Rectangle vertices as float triples.
std::vector<float> rect(float x0, float y0, float x1, float y1) {
  return {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
}

size_t count(KWO_AN_EDGE *l) {
  size_t n = 0;
  for (; l; l = l->next) n++;
  return n;
}

TEST_F(RoiEdges, KindsAndFlags) {
  KWO_AN_RASTER r = raster(10, 10, nullptr, 2);
  KWO_AN_EDGE e;
  uint16_t flags = 0;
  int64_t row = -7;
  ASSERT_EQ(KWO_anMakeEdge(&e, 1, 1, 5, 2, 0, 1, 2, 0, &flags, &row, &r, nullptr), &e);
  EXPECT_EQ(flags, 0x12);
  EXPECT_EQ(e.ix0, 1);
  EXPECT_EQ(e.ix1, 5);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(KWO_anMakeEdge(&e, 0, 1, 1, 2, 0, 5, 2, 0, &flags, &row, &r, nullptr), nullptr);
  EXPECT_EQ(flags, 0x20);
  ASSERT_EQ(KWO_anMakeEdge(&e, 1, 1, 1, 6, 0, 2, 1, 0, &flags, &row, &r, nullptr), &e);
  EXPECT_EQ(flags, 0x2);
  EXPECT_EQ(e.iy0, 1);
  EXPECT_EQ(e.iy1, 6);
  EXPECT_EQ(row, 0);
  // Truncation toward zero: y = -1 lands in row 0, y = -2 in row -1.
  ASSERT_EQ(KWO_anMakeEdge(&e, 1, 1, 0, -1, 0, 0, -2, 0, &flags, nullptr, &r, nullptr), &e);
  EXPECT_EQ(e.iy0, -1);
  EXPECT_EQ(e.iy1, 0);
  // Two vertices make no list; a triangle in one pixel keeps one edge.
  float two[6] = {0, 0, 0, 3, 3, 0};
  const double off[3] = {0, 0, 0};
  EXPECT_EQ(KWO_anPrepEdgeListFloat(0, two, 2, off, nullptr, 0, &r), nullptr);
  float tri[9] = {2.1f, 2.1f, 0, 2.3f, 2.0f, 0, 2.2f, 2.3f, 0};
  KWO_AN_EDGE *l = KWO_anPrepEdgeListFloat(0, tri, 3, off, nullptr, 0, &r);
  EXPECT_EQ(count(l), 1u);
  EXPECT_EQ(l->flags, KWO_AN_EDGE_PIXEL);
  KWO_anFreeEdgeList(&l);
}

// An edge drawn over a mask whose clip rows start at 5: the bytes of rows
// 5..9 are written at their offset from the clip's first row, nothing else.
TEST_F(RoiEdges, ClipBelowFirstRow) {
  const int64_t w = 8;
  std::vector<unsigned char> mask(w * 5 + 16, 0);  // the tail is a guard
  KWO_AN_RASTER r = raster(w, 20, mask.data(), 0);
  KWO_AN_CLIP clip{0, 5, w - 1, 9};
  KWO_AN_EDGE e;
  ASSERT_NE(KWO_anMakeEdge(&e, 1, 1, 3, 0, 0, 3, 19, 0, nullptr, nullptr, &r, nullptr), nullptr);
  KWO_anDrawEdge(&e, 0, 0, &clip, mask.data(), nullptr, &r);
  for (int64_t y = 0; y < 5; y++)
    for (int64_t x = 0; x < w; x++) EXPECT_EQ(mask[y * w + x], x == 3 ? 255 : 0) << x << "," << y;
  for (size_t i = w * 5; i < mask.size(); i++) EXPECT_EQ(mask[i], 0) << "guard byte " << i;
  // An output other than 0 and 1 writes nothing.
  std::fill(mask.begin(), mask.end(), 0);
  r.output = 7;
  KWO_anDrawEdge(&e, 0, 0, &clip, mask.data(), nullptr, &r);
  for (unsigned char b : mask) EXPECT_EQ(b, 0);
}

// Rows loop over lists of rectangles; the result against the rule:
// boundary and interior of setting rectangles, holes erased inside their
// boundary, later open polygons winning.
std::vector<unsigned char> scan(int64_t w, int64_t h, int rule, const std::vector<std::vector<float>> &polys,
                                const std::vector<int> &holes) {
  std::vector<unsigned char> mask(w * h, 0), boundary(w, 0);
  KWO_AN_RASTER r = raster(w, h, mask.data(), rule, rule == 0 ? nullptr : boundary.data());
  const double off[3] = {0, 0, 0};
  std::vector<KWO_AN_EDGE *> lists;
  for (size_t i = 0; i < polys.size(); i++)
    if (KWO_AN_EDGE *l = KWO_anPrepEdgeListFloat(static_cast<int32_t>(lists.size()), polys[i].data(),
                                                 static_cast<int64_t>(polys[i].size() / 3), off, nullptr, holes[i], &r))
      lists.push_back(l);
  struct Ctx {
    unsigned char *m;
    int64_t w;
    int rule;
  } ctx{mask.data(), w, rule};
  auto row_mask = [](void *c, int64_t row) -> unsigned char * {
    auto *x = static_cast<Ctx *>(c);
    return x->rule == 1 ? nullptr : x->m + row * x->w;
  };
  if (!lists.empty()) KWO_anScanRows(lists.data(), static_cast<int>(lists.size()), &r, 0, h - 1, row_mask, nullptr, &ctx);
  return mask;
}

TEST_F(RoiEdges, HolesAndOverlaps) {
  const int64_t w = 12, h = 12;
  // A hole inside a square, with the boundary buffer keeping its outline.
  auto m = scan(w, h, 2, {rect(1, 1, 10, 10), rect(3, 3, 7, 7)}, {0, 1});
  for (int64_t y = 0; y < h; y++)
    for (int64_t x = 0; x < w; x++) {
      bool outer = x >= 1 && x <= 10 && y >= 1 && y <= 10;
      bool hole_inside = x >= 4 && x <= 6 && y >= 4 && y <= 6;
      EXPECT_EQ(m[y * w + x], outer && !hole_inside ? 255 : 0) << x << "," << y;
    }
  // Rule 1: interiors only; the hole and its outline stay clear.
  m = scan(w, h, 1, {rect(1, 1, 10, 10), rect(3, 3, 7, 7)}, {0, 1});
  for (int64_t y = 0; y < h; y++)
    for (int64_t x = 0; x < w; x++) {
      bool inner = x >= 2 && x <= 9 && y >= 2 && y <= 9;
      bool hole = x >= 3 && x <= 7 && y >= 3 && y <= 7;
      EXPECT_EQ(m[y * w + x], inner && !hole ? 255 : 0) << x << "," << y;
    }
  // Two overlapping setting squares: their union.
  m = scan(w, h, 2, {rect(1, 1, 6, 6), rect(4, 3, 10, 9)}, {0, 0});
  for (int64_t y = 0; y < h; y++)
    for (int64_t x = 0; x < w; x++) {
      bool in = (x >= 1 && x <= 6 && y >= 1 && y <= 6) || (x >= 4 && x <= 10 && y >= 3 && y <= 9);
      EXPECT_EQ(m[y * w + x], in ? 255 : 0) << x << "," << y;
    }
  // An erasing square overlapping (not nested in) a setting one erases the
  // columns it holds open while it is the polygon entered last.
  m = scan(w, h, 2, {rect(1, 1, 6, 6), rect(4, 3, 10, 9)}, {0, 1});
  EXPECT_EQ(m[4 * w + 2], 255);  // only the first square
  EXPECT_EQ(m[4 * w + 5], 0);    // inside both: the hole was entered last
  EXPECT_EQ(m[4 * w + 4], 255);  // the hole's boundary
  EXPECT_EQ(m[8 * w + 8], 0);    // inside the hole only
}

// 600 concentric squares open on the middle rows: the polygon stack grows
// past its local room and every pair survives.
TEST_F(RoiEdges, ManyOpenPolygons) {
  const int64_t n = 600, w = 2 * n + 4, h = 2 * n + 4;
  std::vector<std::vector<float>> polys;
  std::vector<int> holes;
  for (int64_t i = 0; i < n; i++) {
    polys.push_back(rect(static_cast<float>(1 + i), static_cast<float>(1 + i), static_cast<float>(w - 2 - i),
                         static_cast<float>(h - 2 - i)));
    holes.push_back(0);
  }
  auto m = scan(w, h, 2, polys, holes);
  for (int64_t x = 0; x < w; x++) EXPECT_EQ(m[(h / 2) * w + x], x >= 1 && x <= w - 2 ? 255 : 0) << x;
}

class RoiPlane : public kwo_test::PythonOracle {
 protected:
  static void SetUpTestSuite() {
    run_oracle(R"PY(
import sys, numpy as np
rng = np.random.default_rng(7)
out = []
for k in range(12):
    n = 3 + k
    base = rng.normal(size=(n, 2)) * 3
    a, b = rng.normal(size=3), rng.normal(size=3)
    pts = base[:, :1] * a + base[:, 1:] * b + rng.normal(size=3) + rng.normal(size=(n, 3)) * 0.01 * (k % 3)
    m = pts.mean(axis=0)
    w, q = np.linalg.eigh((pts - m).T @ (pts - m))
    out.append(np.concatenate([[n], pts.ravel(), q[:, 0]]))
np.concatenate(out).astype('<f8').tofile(sys.argv[1] + '/planes.bin')
)PY");
  }
};

TEST_F(RoiPlane, NormalsAgainstEigh) {
  std::vector<UCHAR> raw = slurp("planes.bin");
  ASSERT_GT(raw.size(), 0u);
  std::vector<double> v(raw.size() / 8);
  std::memcpy(v.data(), raw.data(), v.size() * 8);
  size_t at = 0, cases = 0;
  while (at < v.size()) {
    int64_t n = static_cast<int64_t>(v[at++]);
    const double *p = &v[at];
    at += 3 * n;
    const double *want = &v[at];
    at += 3;
    double plane[4];
    roi::fit_plane_d(p, n, plane);
    double dot = plane[0] * want[0] + plane[1] * want[1] + plane[2] * want[2];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << "case " << cases;
    double m[3] = {0, 0, 0};
    for (int64_t i = 0; i < n; i++)
      for (int k = 0; k < 3; k++) m[k] += p[3 * i + k] / static_cast<double>(n);
    EXPECT_NEAR(plane[3], -(plane[0] * m[0] + plane[1] * m[1] + plane[2] * m[2]), 1e-9);
    cases++;
  }
  EXPECT_EQ(cases, 12u);
}

TEST_F(RoiPlane, Orientation) {
  struct Case {
    std::vector<double> v;
    double plane[4];
  } cases[] = {
      {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 0}},
      {{0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0}, {0, 0, -1, 0}},
      {{0, 0, 5, 1, 0, 5, 0, 1, 5}, {0, 0, 1, -5}},
      {{0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 0, 1, 0}},
      {{0, 0, 0, 0, 0, 1, 0, 0, 2}, {1, 0, 0, 0}},
      {{0, 0, 0, 1, 0, 0}, {0, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    double plane[4];
    roi::fit_plane_d(c.v.data(), static_cast<int64_t>(c.v.size() / 3), plane);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(plane[k], c.plane[k], 1e-12) << c.v.size() << " " << k;
  }
  double R[9];
  const double down[3] = {0, 0, -1}, up[3] = {0, 0, 1};
  roi::plane_rotation(down, R);
  const double want_down[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  for (int k = 0; k < 9; k++) EXPECT_EQ(R[k], want_down[k]);
  roi::plane_rotation(up, R);
  for (int k = 0; k < 9; k++) EXPECT_EQ(R[k], k % 4 == 0 ? 1.0 : 0.0);
  // The rotation takes a slanted normal onto +z.
  const double n[3] = {0.48, -0.6, 0.64};
  roi::plane_rotation(n, R);
  EXPECT_NEAR(R[6] * n[0] + R[7] * n[1] + R[8] * n[2], 1.0, 1e-12);
  EXPECT_NEAR(R[0] * n[0] + R[1] * n[1] + R[2] * n[2], 0.0, 1e-12);
}

}  // namespace

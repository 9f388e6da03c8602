// KWO_MeshClipPlane as the surface object calls it: axis-aligned planes one
// after another on its own arrays, no auxiliary variables, each cut's arrays
// freed with KWO_MemFree after the next cut.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kwo/geometry.h"
#include "kwo_test_env.h"

namespace {

class GeometryMeshClip : public kwo_test::TempSession {};

TEST_F(GeometryMeshClip, SurfaceCutToAxisRanges) {
  // A 4 x 4 grid surface z = x over [0, 3] x [0, 3]: 9 quads.
  std::vector<float> v;
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) v.insert(v.end(), {float(i), float(j), float(i)});
  std::vector<KWO_LONG> c;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) c.insert(c.end(), {4, j * 4 + i, j * 4 + i + 1, (j + 1) * 4 + i + 1, (j + 1) * 4 + i});
  // Keep 0.5 <= x <= 2.5 and y <= 2: planes x - 2.5 (side 1), x - 0.5 (side 0), y - 2 (side 1).
  const float planes[3][4] = {{1, 0, 0, -2.5f}, {1, 0, 0, -0.5f}, {0, 1, 0, -2}};
  const short sides[3] = {1, 0, 1};
  const float *cv = v.data();
  const KWO_LONG *cc = c.data();
  KWO_LONG nv = 16, nc = static_cast<KWO_LONG>(c.size());
  float *prev_v = nullptr;
  KWO_LONG *prev_c = nullptr;
  int n = 0;
  for (int k = 0; k < 3; k++) {
    float *ov = nullptr;
    KWO_LONG *oc = nullptr;
    KWO_LONG onv = 0, onc = 0;
    ASSERT_EQ(kwo_test::jump_text([&] {
                n = KWO_MeshClipPlane(planes[k], sides[k], cv, nv, cc, nc, &ov, &onv, &oc, &onc, nullptr, nullptr,
                                      nullptr);
              }),
              "");
    if (prev_v) {
      KWO_MemFree(prev_v);
      KWO_MemFree(prev_c);
    }
    prev_v = ov;
    prev_c = oc;
    cv = ov;
    cc = oc;
    nv = onv;
    nc = onc;
    ASSERT_NE(oc[0], -1);
    EXPECT_EQ(onc, 4 * n);
  }
  // Every kept vertex inside the ranges; the area of the strip (2 x 2 in
  // x-y, slope 1 in x) is 4 * sqrt(2).
  double area = 0;
  for (KWO_LONG t = 0; t < nc; t += 4) {
    ASSERT_EQ(cc[t], 3);
    const float *a = cv + 3 * cc[t + 1], *b = cv + 3 * cc[t + 2], *d = cv + 3 * cc[t + 3];
    const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const double wx = d[0] - a[0], wy = d[1] - a[1], wz = d[2] - a[2];
    const double cx = uy * wz - uz * wy, cy = uz * wx - ux * wz, cz = ux * wy - uy * wx;
    area += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
  }
  for (KWO_LONG i = 0; i < nv; i++) {
    EXPECT_GE(cv[3 * i], 0.5f - 1e-6f);
    EXPECT_LE(cv[3 * i], 2.5f + 1e-6f);
    EXPECT_LE(cv[3 * i + 1], 2.0f + 1e-6f);
  }
  EXPECT_NEAR(area, 4 * std::sqrt(2.0), 1e-5);
  KWO_MemFree(prev_v);
  KWO_MemFree(prev_c);
}

TEST_F(GeometryMeshClip, EverythingRemovedGivesMinusOne) {
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const KWO_LONG c[4] = {3, 0, 1, 2};
  const float plane[4] = {0, 0, 1, 5};
  float *ov = nullptr;
  KWO_LONG *oc = nullptr;
  KWO_LONG onv = 0, onc = 0;
  EXPECT_EQ(KWO_MeshClipPlane(plane, 1, v, 3, c, 4, &ov, &onv, &oc, &onc, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(onv, 1);
  EXPECT_EQ(onc, 1);
  EXPECT_EQ(oc[0], -1);
  EXPECT_EQ(ov[0], 0.0f);
  KWO_MemFree(ov);
  KWO_MemFree(oc);
}

}  // namespace

// TRIGRID's map fill from C++, with stand-in clippers in place of the map
// projection: pieces are scaled by MAP to grid coordinates and filled
// linearly as triangles, quadrilaterals or fans.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/geometry.h"
#include "kwo_test_env.h"

namespace {

class GeometryGridMap : public kwo_test::TempSession {};

KWO_VARIABLE *dvec(const std::vector<double> &v) {
  KWO_VARIABLE *t = nullptr;
  char *d = KWO_MakeTempVector(TYP_DOUBLE, static_cast<KWO_MEMINT>(v.size()), 0, &t);
  std::memcpy(d, v.data(), v.size() * sizeof(double));
  return t;
}
KWO_VARIABLE *lvec(const std::vector<KWO_LONG> &v) {
  KWO_VARIABLE *t = nullptr;
  char *d = KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(v.size()), 0, &t);
  std::memcpy(d, v.data(), v.size() * sizeof(KWO_LONG));
  return t;
}

int g_pieces = 0;

// Passes the polygon through unchanged.
void identity_clip(const double *x, const double *y, const double *v, int n, KWO_GRID_MAP_PIECE piece, void *) {
  g_pieces++;
  piece(x, y, v, n);
}

// Hands back the triangle as a 5-point piece (two edge midpoints added) and a
// degenerate 2-point piece, which is ignored.
void split_clip(const double *x, const double *y, const double *v, int n, KWO_GRID_MAP_PIECE piece, void *) {
  ASSERT_EQ(n, 3);
  g_pieces++;
  const double px[5] = {x[0], (x[0] + x[1]) / 2, x[1], x[2], (x[2] + x[0]) / 2};
  const double py[5] = {y[0], (y[0] + y[1]) / 2, y[1], y[2], (y[2] + y[0]) / 2};
  const double pv[5] = {v[0], (v[0] + v[1]) / 2, v[1], v[2], (v[2] + v[0]) / 2};
  piece(px, py, pv, 5);
  piece(px, py, pv, 2);
}

// Grid of z = 2x + 3y + 1 over the unit square's two triangles, through MAP.
std::vector<double> run(KWO_GRID_MAP_CLIP clip, const std::vector<double> &map) {
  KWO_VARIABLE *argv[7] = {dvec({0, 1, 1, 0}), dvec({0, 0, 1, 1}), dvec({1, 3, 6, 4}),
                           lvec({0, 1, 2, 0, 2, 3}), dvec({0.25, 0.25}), dvec({0, 0, 3, 1}), dvec(map)};
  char argk[] = "\0\0\0\0\0\0MAP";
  KWO_VARIABLE *res = nullptr;
  const std::string err = kwo_test::jump_text([&] { res = KWO_GridWithMapClipper(7, argv, argk, clip, nullptr); });
  EXPECT_EQ(err, "");
  std::vector<double> out;
  if (res) {
    EXPECT_EQ(res->type, TYP_DOUBLE);
    const double *d = reinterpret_cast<const double *>(res->value.arr->data);
    out.assign(d, d + res->value.arr->n_elts);
    KWO_Deltmp(res);
  }
  for (KWO_VARIABLE *v : argv) KWO_Deltmp(v);
  return out;
}

TEST_F(GeometryGridMap, PiecesScaledAndFilledLinearly) {
  for (KWO_GRID_MAP_CLIP clip : {identity_clip, split_clip}) {
    g_pieces = 0;
    // MAP [x offset 1, x scale 2, y offset 0, y scale 1]: the square lands on
    // x in [1, 3]; the plane there is 2 * (x - 1) / 2 + 3y + 1 = x + 3y.
    const auto g = run(clip, {1, 2, 0, 1});
    EXPECT_EQ(g_pieces, 2);
    ASSERT_EQ(g.size(), 13u * 5u);
    for (int j = 0; j < 5; j++)
      for (int i = 0; i < 13; i++) {
        const double x = 0.25 * i, y = 0.25 * j, v = g[static_cast<size_t>(j * 13 + i)];
        if (x >= 1 && x <= 3) EXPECT_NEAR(v, x + 3 * y, 1e-12) << i << "," << j;
        else EXPECT_EQ(v, 0.0) << i << "," << j;
      }
  }
}

TEST_F(GeometryGridMap, MapNeedsAProjection) {
  KWO_VARIABLE *argv[5] = {dvec({0, 1, 1}), dvec({0, 0, 1}), dvec({1, 2, 3}), lvec({0, 1, 2}), dvec({0, 1, 0, 1})};
  char argk[] = "\0\0\0\0MAP";
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_grid(5, argv, argk); }), KWO_M_BADARGVAL);
  for (KWO_VARIABLE *v : argv) KWO_Deltmp(v);
}

}  // namespace

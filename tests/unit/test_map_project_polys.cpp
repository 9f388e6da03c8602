// KWO_MapProjectPolys as the contour code calls it: [3, n] DOUBLE points
// with their connectivity through a map structure, as polylines and as
// polygons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kwo.h"
#include "kwo/mapproj.h"

namespace {

// Builds [3, n] vertex arrays and count-prefixed connectivity lists as pooled temporaries, passes
// them to KWO_MapProjectPolys with one shared map structure, and checks the projected x, y pairs
// and the rewritten connectivity. The suite setup creates the interpreter variable mpp_m once, and
// the tests look it up by its upper-case name. Results are copied into std::vector before further
// interpreter statements run, because those release the temporaries. Expected values come either
// from map_proj_forward or from the cylinder itself, where x is the longitude in radians.
class MapProjectPolys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
    // Cylindrical on the unit sphere centred on longitude 0: its edge is at 180.
    KWO_ExecuteStr(
        "mpp_m = !map & mpp_m.projection = 8 & mpp_m.simple = 1 & mpp_m.a = 1 & mpp_m.cosr = 1 & mpp_m.u0 = 0 & "
        "mpp_m.coso = 1 & mpp_m.pole[4:6] = [0d, 0, 1]");
  }
  void SetUp() override { KWO_TempPoolReset(); }
  void TearDown() override { KWO_TempPoolReset(); }
};

// The first dimension varies fastest, so vertex i occupies p[3*i] to p[3*i+2]: longitude,
// latitude, then a constant 7.0 that no expected value includes.
KWO_VARIABLE *points(const std::vector<double> &lon, double lat) {
  const KWO_MEMINT dims[2] = {3, static_cast<KWO_MEMINT>(lon.size())};
  KWO_VARIABLE *v;
  auto *p = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, 2, dims, KWO_ARR_INI_NOP, &v));
  for (size_t i = 0; i < lon.size(); ++i) p[3 * i] = lon[i], p[3 * i + 1] = lat, p[3 * i + 2] = 7.0;
  return v;
}

KWO_VARIABLE *longs(const std::vector<KWO_LONG> &vals) {
  KWO_VARIABLE *v;
  auto *p = reinterpret_cast<KWO_LONG *>(
      KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(vals.size()), KWO_ARR_INI_NOP, &v));
  for (size_t i = 0; i < vals.size(); ++i) p[i] = vals[i];
  return v;
}

// EXPECT_TRUE only records a failure and carries on, so the second test is what keeps a null or
// scalar result from being read as an array.
std::vector<double> doubles_of(KWO_VARIABLE *v) {
  EXPECT_TRUE(v && (v->flags & VAR_ARRAY) && v->type == TYP_DOUBLE);
  if (!v || !(v->flags & VAR_ARRAY)) return {};
  const auto *p = reinterpret_cast<const double *>(v->value.arr->data);
  return std::vector<double>(p, p + v->value.arr->n_elts);
}

std::vector<KWO_LONG> longs_of(KWO_VARIABLE *v) {
  EXPECT_TRUE(v && (v->flags & VAR_ARRAY));
  if (!v || !(v->flags & VAR_ARRAY)) return {};
  KWO_VARIABLE *l = KWO_VarTypeConvert(v, TYP_LONG);
  const auto *p = reinterpret_cast<const KWO_LONG *>(l->value.arr->data);
  std::vector<KWO_LONG> out(p, p + l->value.arr->n_elts);
  // The conversion can hand back v itself when it is already LONG; only a separate temporary is
  // released here, so v stays with the caller.
  if (l != v) KWO_Deltmp(l);
  return out;
}

TEST_F(MapProjectPolys, PolylineInsideEqualsForwardProjection) {
  const std::vector<double> lon = {-50, -30, -10, 10, 30, 50};
  KWO_VARIABLE *argv[1] = {points(lon, 20.0)};
  KWO_VARIABLE *out = KWO_Gettmp();
  KWO_VARIABLE *res =
      KWO_MapProjectPolys(1, argv, KWO_GetVarAddr("MPP_M"), 0, out, longs({6, 0, 1, 2, 3, 4, 5}), 0, 3);
  const std::vector<double> xy = doubles_of(res);
  ASSERT_EQ(res->value.arr->n_dim, 2);
  ASSERT_EQ(res->value.arr->dim[0], 2);
  ASSERT_EQ(xy.size(), 2 * lon.size());
  // The statement below frees this call's temporaries.
  EXPECT_EQ(longs_of(out), (std::vector<KWO_LONG>{6, 0, 1, 2, 3, 4, 5}));
  KWO_ExecuteStr("mpp_f = map_proj_forward([-50d, -30, -10, 10, 30, 50], replicate(20d, 6), map_structure=mpp_m)");
  const std::vector<double> want = doubles_of(KWO_GetVarAddr("MPP_F"));
  ASSERT_EQ(want.size(), xy.size());
  for (size_t i = 0; i < xy.size(); ++i) EXPECT_NEAR(xy[i], want[i], 1e-12) << i;
}

TEST_F(MapProjectPolys, PiecesOfTheConnectivityStaySeparate) {
  // Two polylines of three points; a count of 0 is skipped and -1 ends the list.
  KWO_VARIABLE *argv[1] = {points({-60, -50, -40, 10, 20, 30, 99}, 0.0)};
  // Vertex 6, at longitude 99, is named only after the -1, so reading past the end marker would
  // add it to the output.
  KWO_VARIABLE *out = KWO_Gettmp();
  KWO_VARIABLE *res =
      KWO_MapProjectPolys(1, argv, KWO_GetVarAddr("MPP_M"), 0, out, longs({3, 0, 1, 2, 0, 3, 3, 4, 5, -1, 2, 5, 6}), 0, 3);
  const std::vector<double> xy = doubles_of(res);
  // Six vertices survive, three from each polyline, with two coordinates each.
  ASSERT_EQ(xy.size(), 12u);
  EXPECT_EQ(longs_of(out), (std::vector<KWO_LONG>{3, 0, 1, 2, 3, 3, 4, 5}));
  EXPECT_NEAR(xy[0], -60 * M_PI / 180, 1e-12);
  // Index 10 is the x of the sixth vertex (2 * 5), whose longitude is 30.
  EXPECT_NEAR(xy[10], 30 * M_PI / 180, 1e-12);
}

TEST_F(MapProjectPolys, PolygonInsideIsOneRing) {
  KWO_VARIABLE *argv[1] = {points({-40, 40, 40, -40}, 10.0)};
  double *p = reinterpret_cast<double *>(argv[0]->value.arr->data);
  // Vertices 2 and 3 move from latitude 10 to 50, turning the flat line into a closed
  // quadrilateral.
  p[3 * 2 + 1] = p[3 * 3 + 1] = 50.0;
  KWO_VARIABLE *out = KWO_Gettmp();
  KWO_VARIABLE *res = KWO_MapProjectPolys(1, argv, KWO_GetVarAddr("MPP_M"), 1, out, longs({4, 0, 1, 2, 3}), 0, 3);
  const std::vector<double> xy = doubles_of(res);
  const std::vector<KWO_LONG> conn = longs_of(out);
  ASSERT_FALSE(conn.empty());
  // A leading count that covers the whole rest of the list means exactly one ring.
  EXPECT_EQ(static_cast<size_t>(conn[0]) + 1, conn.size());
  // The ring may hold more than the four input corners, so only a lower bound is checked.
  EXPECT_GE(conn[0], 4);
  double x0 = 1e9, x1 = -1e9;
  for (size_t i = 0; i < xy.size(); i += 2) x0 = std::min(x0, xy[i]), x1 = std::max(x1, xy[i]);
  // Longitudes -40 and 40 on the unit cylinder.
  EXPECT_NEAR(x0, -40 * M_PI / 180, 1e-9);
  EXPECT_NEAR(x1, 40 * M_PI / 180, 1e-9);
}

}  // namespace

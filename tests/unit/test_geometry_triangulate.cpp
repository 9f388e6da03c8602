// TRIANGULATE called directly, as the contour routine calls it for irregular
// data: with CONNECTIVITY only, and on map axes with DEGREES, FVALUE and
// SPHERE into a scratch variable.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kwo/geometry.h"
#include "kwo_test_env.h"

namespace {

class GeometryTriangulate : public kwo_test::TempSession {};

// A variable that routines treat as named (outputs may be stored into it).
struct Named {
  KWO_VARIABLE *v = KWO_Gettmp();
  Named() { v->flags = static_cast<UCHAR>(v->flags & ~VAR_TEMPORARY); }
  ~Named() {
    v->flags = static_cast<UCHAR>(v->flags | VAR_TEMPORARY);
    KWO_Deltmp(v);
  }
};

template <class T> void fill(Named &n, int type, const std::vector<T> &vals) {
  KWO_VARIABLE *t = nullptr;
  char *d = KWO_MakeTempVector(type, static_cast<KWO_MEMINT>(vals.size()), 0, &t);
  std::memcpy(d, vals.data(), vals.size() * sizeof(T));
  KWO_VarCopy(t, n.v);
}

template <class T> std::vector<T> values(KWO_VARIABLE *v) {
  const T *d = reinterpret_cast<const T *>(v->value.arr->data);
  return std::vector<T>(d, d + v->value.arr->n_elts);
}

TEST_F(GeometryTriangulate, ContourPathConnectivity) {
  Named x, y, conn;
  fill<double>(x, TYP_DOUBLE, {0, 1, 1, 0});
  fill<double>(y, TYP_DOUBLE, {0, 0, 1, 1});
  KWO_VARIABLE *argv[3] = {x.v, y.v, conn.v};
  char argk[] = "\0\0CONNECTIVITY";
  ASSERT_EQ(kwo_test::jump_text([&] { KWO_triangulate(3, argv, argk); }), "");
  ASSERT_EQ(conn.v->type, TYP_LONG);
  EXPECT_EQ(values<KWO_LONG>(conn.v),
            (std::vector<KWO_LONG>{5, 9, 12, 16, 19, 0, 1, 2, 3, 1, 2, 0, 2, 3, 0, 1, 3, 0, 2}));
}

TEST_F(GeometryTriangulate, MapPathRearrangesConsistently) {
  // Longitudes and latitudes in degrees, INT data: X, Y and the data come
  // back in the node order of the triangle list, the data as FLOAT.
  Named x, y, tri, data, sph;
  const std::vector<double> lon{0, 10, 20, 5, 15}, lat{0, 0, 0, 40, 50};
  fill<double>(x, TYP_DOUBLE, lon);
  fill<double>(y, TYP_DOUBLE, lat);
  fill<KWO_LONG>(data, TYP_LONG, {100, 110, 120, 105, 115});  // 100 + longitude
  KWO_LONG one = 1;
  KWO_VARIABLE *deg = KWO_GettmpLong(one);
  KWO_VARIABLE *argv[6] = {x.v, y.v, tri.v, deg, data.v, sph.v};
  char argk[] = "\0\0\0DEGREES\0FVALUE\0SPHERE";
  ASSERT_EQ(kwo_test::jump_text([&] { KWO_triangulate(6, argv, argk); }), "");
  KWO_Deltmp(deg);
  ASSERT_EQ(data.v->type, TYP_FLOAT);
  const auto X = values<double>(x.v);
  const auto F = values<float>(data.v);
  ASSERT_EQ(X.size(), 5u);
  for (size_t i = 0; i < X.size(); i++) EXPECT_EQ(F[i], static_cast<float>(100 + X[i]));
  const auto T = values<KWO_LONG>(tri.v);
  EXPECT_EQ(T.size(), 9u);
  for (KWO_LONG t : T) EXPECT_TRUE(t >= 0 && t < 5);
  EXPECT_NE(sph.v->flags & VAR_STRUCT, 0);
}

TEST_F(GeometryTriangulate, CollinearRefusedAndOutputsUntouched) {
  Named x, y, conn;
  fill<double>(x, TYP_DOUBLE, {0, 1, 2});
  fill<double>(y, TYP_DOUBLE, {0, 1, 2});
  KWO_VARIABLE *argv[3] = {x.v, y.v, conn.v};
  char argk[] = "\0\0CONNECTIVITY";
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_triangulate(3, argv, argk); }), KWO_M_POINTS_COLINEAR);
  EXPECT_EQ(conn.v->type, TYP_UNDEFINED);
}

}  // namespace

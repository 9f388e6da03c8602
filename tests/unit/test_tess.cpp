// Polygon tessellation over GLU: independent triangles from contours with
// and without a connectivity list, holes, created vertices with
// interpolated auxiliary values, and contours too short to count.
#include <gtest/gtest.h>

#include <vector>

#include "kwo/tess.h"
#include "kwo_test_env.h"

namespace {

class Tess : public kwo_test::TempSession {};

struct Result {
  std::vector<KWO_LONG> list;
  std::vector<double> created;
  bool null = false;
};

template <class T>
Result run(const std::vector<T> &v, const std::vector<KWO_LONG> *conn, KWO_LONG count, const double *aux = nullptr,
           KWO_LONG k = 0) {
  void *t = KWO_MesaTessInit(1);
  EXPECT_NE(t, nullptr);
  KWO_MesaTessBegin(t);
  if constexpr (sizeof(T) == sizeof(float))
    KWO_MesaTessContour(t, v.data(), conn ? conn->data() : nullptr, count, 0);
  else
    KWO_MesaTessContour_d(t, v.data(), conn ? conn->data() : nullptr, count, 0);
  KWO_LONG len = -1, nnew = -1;
  double *created = nullptr;
  KWO_LONG *list =
      KWO_MesaTessEnd(t, static_cast<KWO_LONG>(v.size() / 3), &len, &created, &nnew, aux, k, MSG_RET, nullptr);
  KWO_MesaTessCleanup(t);
  Result r;
  r.null = list == nullptr;
  if (list) r.list.assign(list, list + len);
  if (created) r.created.assign(created, created + nnew * (3 + k));
  KWO_MemFree(list);
  if (created) KWO_MemFree(created);
  return r;
}

// Each entry [3, a, b, c]; answers the triangle count.
int triangles(const Result &r, KWO_LONG max_id) {
  int n = 0;
  for (size_t i = 0; i < r.list.size(); i += 4) {
    EXPECT_EQ(r.list[i], 3);
    for (int k = 1; k <= 3; ++k) EXPECT_LT(r.list[i + static_cast<size_t>(k)], max_id);
    ++n;
  }
  return n;
}

TEST_F(Tess, SquareGivesTwoTriangles) {
  const std::vector<float> sq = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  Result r = run(sq, nullptr, 4);
  ASSERT_FALSE(r.null);
  EXPECT_EQ(r.list.size(), 8u);
  EXPECT_EQ(triangles(r, 4), 2);
  EXPECT_TRUE(r.created.empty());
}

TEST_F(Tess, SquareWithHoleGivesEightTriangles) {
  const std::vector<double> v = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 1, 1, 0, 3, 1, 0, 3, 3, 0, 1, 3, 0};
  const std::vector<KWO_LONG> conn = {4, 0, 1, 2, 3, 1, 7, 2, 6, 7, 4, 4, 5, 6, 7};
  Result r = run(v, &conn, static_cast<KWO_LONG>(conn.size()));
  EXPECT_EQ(triangles(r, 8), 8) << "entries of 1 or 2 vertices are skipped";
  EXPECT_TRUE(r.created.empty());
}

TEST_F(Tess, BowTieCreatesOneInterpolatedVertex) {
  const std::vector<double> v = {0, 0, 0, 2, 2, 0, 2, 0, 0, 0, 2, 0};
  const double aux[4] = {0, 10, 20, 30};
  Result r = run(v, nullptr, 4, aux, 1);
  ASSERT_EQ(r.created.size(), 4u);
  EXPECT_NEAR(r.created[0], 1.0, 1e-9);
  EXPECT_NEAR(r.created[1], 1.0, 1e-9);
  EXPECT_NEAR(r.created[3], 15.0, 1e-6) << "auxiliary value weighted by GLU's weights";
  EXPECT_EQ(triangles(r, 5), 2);
  bool uses_new = false;
  for (size_t i = 0; i < r.list.size(); i += 4)
    for (int k = 1; k <= 3; ++k) uses_new = uses_new || r.list[i + static_cast<size_t>(k)] == 4;
  EXPECT_TRUE(uses_new) << "the created vertex has id F";
}

TEST_F(Tess, ShortContoursGiveAnEmptyList) {
  const std::vector<double> two = {0, 0, 0, 1, 0, 0};
  Result r = run(two, nullptr, 2);
  EXPECT_FALSE(r.null);
  EXPECT_TRUE(r.list.empty());
  const std::vector<double> sq = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const std::vector<KWO_LONG> conn = {2, 0, 1, 1, 3, -1};
  r = run(sq, &conn, static_cast<KWO_LONG>(conn.size()));
  EXPECT_FALSE(r.null);
  EXPECT_TRUE(r.list.empty());
}

}  // namespace

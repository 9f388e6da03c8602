// Polygon tessellation over GLU: independent triangles from contours with
// and without a connectivity list, holes, created vertices with
// interpolated auxiliary values, and contours too short to count.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kwo/tess.h"
#include "kwo_test_env.h"

namespace {

class Tess : public kwo_test::TempSession {};

// Holds copies of one polygon's output. The null flag is separate because an empty list is a valid
// answer, while a null list means failure.
struct Result {
  std::vector<KWO_LONG> list;
  std::vector<double> created;
  bool null = false;
};

// Runs one polygon through a fresh tessellator, choosing the float or double contour call by the
// size of T. Without conn, count is the number of vertices; with it, count is the length of the
// connectivity list. aux holds k values per input vertex.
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
  // The vertex count F passed here is also the first id given to a created vertex.
  KWO_LONG *list =
      KWO_MesaTessEnd(t, static_cast<KWO_LONG>(v.size() / 3), &len, &created, &nnew, aux, k, MSG_RET, nullptr);
  // The tessellator goes before the results are read, so the list and the created vertices must
  // outlive it; they are freed separately below.
  KWO_MesaTessCleanup(t);
  Result r;
  r.null = list == nullptr;
  if (list) r.list.assign(list, list + len);
  // Each created vertex takes 3 coordinates followed by its k auxiliary values.
  if (created) r.created.assign(created, created + nnew * (3 + k));
  KWO_MemFree(list);
  if (created) KWO_MemFree(created);
  return r;
}

// Each entry [3, a, b, c]; answers the triangle count.
int triangles(const Result &r, KWO_LONG max_id) {
  // max_id is exclusive: the input vertex count, plus the number of created vertices where there
  // are any.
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
  // Reads as a contour of 4, an entry of 1 (vertex 7), an entry of 2 (6, 7) and another contour of
  // 4. Both squares run the same way round, so the inner one is a hole because its winding number
  // 2 is even, not because of its direction.
  const std::vector<KWO_LONG> conn = {4, 0, 1, 2, 3, 1, 7, 2, 6, 7, 4, 4, 5, 6, 7};
  Result r = run(v, &conn, static_cast<KWO_LONG>(conn.size()));
  // A ring with 8 vertices and one hole splits into 8 + 2 - 2 = 8 triangles; a filled hole would
  // add two more.
  EXPECT_EQ(triangles(r, 8), 8) << "entries of 1 or 2 vertices are skipped";
  EXPECT_TRUE(r.created.empty());
}

TEST_F(Tess, BowTieCreatesOneInterpolatedVertex) {
  // The edges from 0 to 1 and from 2 to 3 cross at (1, 1), where no input vertex lies.
  const std::vector<double> v = {0, 0, 0, 2, 2, 0, 2, 0, 0, 0, 2, 0};
  const double aux[4] = {0, 10, 20, 30};
  Result r = run(v, nullptr, 4, aux, 1);
  ASSERT_EQ(r.created.size(), 4u);
  EXPECT_NEAR(r.created[0], 1.0, 1e-9);
  EXPECT_NEAR(r.created[1], 1.0, 1e-9);
  // The crossing halves both edges, so each of the four vertices weighs 0.25: (0 + 10 + 20 + 30) /
  // 4 = 15.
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
  // An entry of two vertices and one of a single vertex, then -1 where the next entry's count
  // would stand.
  const std::vector<KWO_LONG> conn = {2, 0, 1, 1, 3, -1};
  r = run(sq, &conn, static_cast<KWO_LONG>(conn.size()));
  EXPECT_FALSE(r.null);
  EXPECT_TRUE(r.list.empty());
}

// A polygon GLU reports an error for gives no triangles, whether the
// tessellator is quiet or not, with the error recorded for the caller; the
// next polygon on the same tessellator starts clean.
TEST_F(Tess, GluErrorGivesNoListAndIsRecorded) {
  // 1e200 is a finite double but beyond the largest coordinate GLU accepts, so GLU itself reports
  // the error.
  const std::vector<double> huge = {0, 0, 0, 1e200, 0, 0, 1e200, 1e200, 0};
  const std::vector<double> sq = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  for (int quiet : {0, 1}) {
    SCOPED_TRACE(quiet ? "quiet" : "loud");
    void *t = KWO_MesaTessInit(quiet);
    ASSERT_NE(t, nullptr);
    KWO_MesaTessBegin(t);
    KWO_MesaTessContour_d(t, huge.data(), nullptr, 3, 0);
    KWO_MSG_ERRSTATE es;
    std::memset(&es, 0, sizeof es);
    KWO_LONG len = -1, nnew = -1;
    double *created = nullptr;
    KWO_LONG *list = KWO_MesaTessEnd(t, 3, &len, &created, &nnew, nullptr, 0, MSG_SUPPRESS, &es);
    EXPECT_EQ(list, nullptr) << "no partial list after a GLU error";
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(es.code, KWO_M_GR2_TESS_ERROR);
    EXPECT_NE(std::strstr(es.msg, "Tessellate error: a coordinate is too large."), nullptr) << es.msg;
    if (list) KWO_MemFree(list);

    // The same tessellator is used again without a new init, so any error state left in it would
    // spoil this square.
    KWO_MesaTessBegin(t);
    KWO_MesaTessContour_d(t, sq.data(), nullptr, 4, 0);
    // The caller's record still holds the first error and has to be cleared before global_code can
    // show that nothing new was recorded.
    std::memset(&es, 0, sizeof es);
    // The outputs for created vertices may be null when the caller does not want them; a plain
    // square creates none.
    list = KWO_MesaTessEnd(t, 4, &len, nullptr, nullptr, nullptr, 0, MSG_SUPPRESS, &es);
    EXPECT_NE(list, nullptr) << "the error does not outlive its polygon";
    EXPECT_EQ(len, 8);
    EXPECT_EQ(es.global_code, 0);
    if (list) KWO_MemFree(list);
    KWO_MesaTessCleanup(t);
  }
}

}  // namespace

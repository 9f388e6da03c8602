// The vertex output gathered over contour levels, as GETVERTEXDATA and
// ISOCONTOUR hand it back: vertex numbers moved by the preceding levels'
// vertices, each level's part of the list, the stop at -1 or at an entry
// running past the level's list, and the empty forms.
#include <gtest/gtest.h>

#include <vector>

#include "oannotation/an_contour_rec.h"

using namespace kwo_contour_og;

namespace {

KWO_CONTOUR_LEVEL level(int nverts, std::vector<int32_t> conn) {
  KWO_CONTOUR_LEVEL lv;
  lv.coords.assign(static_cast<size_t>(3 * nverts), 0.0);
  lv.conn = std::move(conn);
  return lv;
}

TEST(ContourOutput, SecondLevelNumbersFollowTheFirst) {
  std::vector<KWO_CONTOUR_LEVEL> levels = {level(5, {5, 0, 1, 2, 3, 4}), level(7, {3, 0, 1, 2, 4, 3, 4, 5, 6})};
  ContourOutput o;
  record_output(levels, 2, o);
  EXPECT_EQ(o.V, 12);
  EXPECT_EQ(o.C, 15);
  const std::vector<int32_t> want = {5, 0, 1, 2, 3, 4, 3, 5, 6, 7, 4, 8, 9, 10, 11};
  EXPECT_EQ(o.conn, want);
  EXPECT_EQ(o.first, (std::vector<int64_t>{0, 6}));
  EXPECT_EQ(o.last, (std::vector<int64_t>{5, 14}));
}

TEST(ContourOutput, EmptyLevelAddsNoVerticesAndAZeroPair) {
  std::vector<KWO_CONTOUR_LEVEL> levels = {level(2, {2, 0, 1}), level(0, {}), level(2, {2, 0, 1})};
  ContourOutput o;
  record_output(levels, 3, o);
  EXPECT_EQ(o.conn, (std::vector<int32_t>{2, 0, 1, 2, 2, 3}));
  EXPECT_EQ(o.first[1], 0);
  EXPECT_EQ(o.last[1], 0);
  EXPECT_EQ(o.first[2], 3);
}

TEST(ContourOutput, StopsAtMinusOneAndAtAShortEntry) {
  std::vector<KWO_CONTOUR_LEVEL> levels = {level(3, {2, 0, 1, -1, 2, 1, 2}), level(3, {2, 0, 1, 5, 0, 1})};
  ContourOutput o;
  record_output(levels, 2, o);
  // The -1 is copied; the entry of 5 would run past the second list.
  EXPECT_EQ(o.conn, (std::vector<int32_t>{2, 0, 1, -1, 2, 3, 4}));
}

TEST(ContourOutput, NoVertexMeansNothingAtAll) {
  std::vector<KWO_CONTOUR_LEVEL> levels = {level(0, {}), level(0, {})};
  ContourOutput o;
  record_output(levels, 2, o);
  EXPECT_EQ(o.V, 0);
  EXPECT_EQ(o.C, 0);
  EXPECT_TRUE(o.conn.empty());
}

TEST(ContourOutput, FewerRecordsThanAskedAreNotRead) {
  std::vector<KWO_CONTOUR_LEVEL> levels = {level(2, {2, 0, 1})};
  ContourOutput o;
  record_output(levels, 4, o);
  EXPECT_EQ(o.L, 1);
  EXPECT_EQ(o.V, 2);
}

}  // namespace

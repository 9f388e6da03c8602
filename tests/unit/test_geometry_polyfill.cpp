// The polygon scan converter as direct graphics calls it: spans in row order,
// left to right, with a row step; the POLYFILLV span writers on their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "kwo/geometry.h"
#include "kwo_test_env.h"

namespace {

using Span = std::tuple<int, int, int>;  // left, right, row

void collect(int l, int r, int y, void *ud) { static_cast<std::vector<Span> *>(ud)->emplace_back(l, r, y); }

std::vector<Span> scan(std::vector<KWO_LONG> x, std::vector<KWO_LONG> y, int step) {
  std::vector<Span> out;
  KWO_PolyfillScan(x.data(), y.data(), static_cast<int>(x.size()), step, collect, &out);
  return out;
}

class GeometryPolyfill : public kwo_test::TempSession {};

TEST_F(GeometryPolyfill, RowStepKeepsMultiplesOnlyNegativeRowsIncluded) {
  // Triangle from row -3 up to row 5: the spans of every row with step 1,
  // then only the even rows (-2, 0, 2, 4) with step 2, the same spans.
  const std::vector<KWO_LONG> x{0, 8, 0}, y{-3, -3, 5};
  const auto all = scan(x, y, 1);
  ASSERT_EQ(all.size(), 8u);
  for (size_t i = 0; i < all.size(); i++) EXPECT_EQ(std::get<2>(all[i]), -3 + static_cast<int>(i));
  const auto even = scan(x, y, 2);
  std::vector<Span> want;
  for (const auto &s : all)
    if (std::get<2>(s) % 2 == 0) want.push_back(s);
  EXPECT_EQ(even, want);
  // Steps below 1 are taken as 1.
  EXPECT_EQ(scan(x, y, 0), all);
  EXPECT_EQ(scan(x, y, -4), all);
}

TEST_F(GeometryPolyfill, SpansInOrderWithLeftNotRight) {
  // A comb: two teeth per row give two spans, left one first.
  const std::vector<KWO_LONG> x{0, 10, 10, 7, 7, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<KWO_LONG> y{0, 0, 6, 6, 2, 2, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
  const auto s = scan(x, y, 1);  // 17 vertices: the large-polygon path
  ASSERT_EQ(s.size(), 2u + 2u * 4u);
  EXPECT_EQ(s[0], Span(0, 9, 0));
  EXPECT_EQ(s[1], Span(0, 9, 1));
  for (int r = 2; r < 6; r++) {
    EXPECT_EQ(s[static_cast<size_t>(2 * r - 2)], Span(0, 2, r));
    EXPECT_EQ(s[static_cast<size_t>(2 * r - 1)], Span(7, 9, r));
  }
  // The same outline with 8 vertices (small-polygon path) gives the same spans.
  EXPECT_EQ(scan({0, 10, 10, 7, 7, 3, 3, 0}, {0, 0, 6, 6, 2, 2, 6, 6}, 1), s);
}

TEST_F(GeometryPolyfill, CrossingsRoundInward) {
  // Centre-line crossings at 1.5 and 3.0 after the half-pixel shift: columns
  // 2 to 3. Sides from (2,0) to (1,2) and (4,0) to (4,2): row 0 crosses at
  // x = 1.75 - 0.5 = 1.25 -> 2 and 3.5 -> 3.
  const auto s = scan({2, 4, 4, 1}, {0, 0, 2, 2}, 1);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], Span(2, 3, 0));
  EXPECT_EQ(s[1], Span(1, 3, 1));
}

TEST_F(GeometryPolyfill, FewerThanThreeVerticesRefused) {
  const KWO_LONG x[2] = {0, 5}, y[2] = {0, 5};
  std::vector<Span> out;
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_PolyfillScan(x, y, 2, 1, collect, &out); }), KWO_M_POLYFILL_BADN);
  EXPECT_TRUE(out.empty());
}

TEST_F(GeometryPolyfill, CountSpanClipsAndDetectsOverflow) {
  KWO_POLYFILLV_REC rec{};
  rec.sx = 10;
  rec.sy = 5;
  KWO_PolyfillvCountSpan(-3, 4, 0, &rec);   // columns 0..4
  KWO_PolyfillvCountSpan(8, 20, 4, &rec);   // columns 8..9
  KWO_PolyfillvCountSpan(0, 9, 5, &rec);    // row outside
  KWO_PolyfillvCountSpan(0, 9, -1, &rec);   // row outside
  KWO_PolyfillvCountSpan(10, 12, 1, &rec);  // columns outside
  EXPECT_EQ(rec.count, 7);
  rec.run_length = 1;
  KWO_PolyfillvCountSpan(2, 3, 1, &rec);
  EXPECT_EQ(rec.count, 9);
  rec.run_length = 0;
  rec.sx = std::numeric_limits<KWO_LONG>::max();
  rec.count = std::numeric_limits<KWO_LONG64>::max() - 5;
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_PolyfillvCountSpan(0, 100, 0, &rec); }), KWO_M_POLYFILLV_OVERFLOW);
}

TEST_F(GeometryPolyfill, FillSpanWritesSubscriptsOrPairs) {
  KWO_POLYFILLV_REC rec{};
  rec.sx = 10;
  rec.sy = 5;
  KWO_LONG out[8] = {0};
  rec.out = out;
  KWO_PolyfillvFillSpanLong(-1, 2, 3, &rec);  // 30, 31, 32
  KWO_PolyfillvFillSpanLong(4, 3, 3, &rec);   // empty
  KWO_PolyfillvFillSpanLong(0, 1, 7, &rec);   // row outside
  EXPECT_EQ(static_cast<KWO_LONG *>(rec.out), out + 3);
  EXPECT_EQ(out[0], 30);
  EXPECT_EQ(out[2], 32);
  KWO_LONG64 wide[2] = {0, 0};
  rec.out = wide;
  rec.run_length = 1;
  rec.sx = 100000;
  rec.sy = 100000;
  KWO_PolyfillvFillSpanLong64(5, 99999, 99999, &rec);
  EXPECT_EQ(wide[0], 99995);
  EXPECT_EQ(wide[1], 5 + 99999LL * 100000);
}

}  // namespace

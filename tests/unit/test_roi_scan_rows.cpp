// The region scan converter's row loop within a clip of its own (rows and
// columns below 0, as turned line fills of DRAW_ROI reach them) and with a
// row step: only rows on multiples of the step are drawn, each whole.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kwo/roi_edge.h"
#include "kwo_test_oracle.h"

namespace {

class RoiScanRows : public kwo_test::TempSession {};

struct Image {
  int64_t x0, y0, w, h;
  std::vector<unsigned char> row, pixels;
  std::vector<int64_t> filled;
};

unsigned char *row_of(void *ctx, int64_t) { return static_cast<Image *>(ctx)->row.data(); }

void keep_row(void *ctx, int64_t r) {
  auto *im = static_cast<Image *>(ctx);
  std::memcpy(&im->pixels[static_cast<size_t>((r - im->y0) * im->w)], im->row.data(), static_cast<size_t>(im->w));
  std::fill(im->row.begin(), im->row.end(), 0);
  im->filled.push_back(r);
}

TEST_F(RoiScanRows, NegativeClipAndStep) {
  const int64_t lo = -10, hi = 9;
  Image im{lo, lo, hi - lo + 1, hi - lo + 1, {}, {}, {}};
  im.row.assign(static_cast<size_t>(im.w), 0);
  im.pixels.assign(static_cast<size_t>(im.w * im.h), 0);
  std::vector<unsigned char> boundary(static_cast<size_t>(im.w) + 1, 0);
  KWO_AN_RASTER r{};
  r.width = im.w, r.height = im.h, r.data = im.row.data(), r.boundary = boundary.data();
  r.rule = 2, r.output = 0, r.singleRow = 1;
  const int32_t xs[4] = {-6, 4, 4, -6}, ys[4] = {-7, -7, 5, 5};
  KWO_AN_EDGE *list = KWO_anMaskScanConvert(0, xs, ys, 4, 0, &r);
  ASSERT_NE(list, nullptr);
  const KWO_AN_CLIP clip{lo, lo, hi, hi};
  KWO_anScanRowsClip(&list, 1, &r, &clip, 3, -7, 5, row_of, keep_row, &im);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(im.filled, (std::vector<int64_t>{-6, -3, 0, 3}));
  for (int64_t y = lo; y <= hi; y++)
    for (int64_t x = lo; x <= hi; x++) {
      // The pixel rule truncates p + 0.5 toward zero: -6 lands in -5.
      const bool in = x >= -5 && x <= 4 && y >= -6 && y <= 5 && y % 3 == 0;
      EXPECT_EQ(im.pixels[static_cast<size_t>((y - lo) * im.w + (x - lo))], in ? 255 : 0) << x << "," << y;
    }
}

// Step 1 over the raster's own clip is the plain row loop.
TEST_F(RoiScanRows, StepOneIsThePlainLoop) {
  const int64_t w = 12, h = 9;
  Image a{0, 0, w, h, {}, {}, {}}, b{0, 0, w, h, {}, {}, {}};
  for (Image *im : {&a, &b}) {
    im->row.assign(static_cast<size_t>(w), 0);
    im->pixels.assign(static_cast<size_t>(w * h), 0);
  }
  const int32_t xs[3] = {1, 10, 4}, ys[3] = {1, 3, 8};
  for (int k = 0; k < 2; k++) {
    Image &im = k ? b : a;
    KWO_AN_RASTER r{};
    r.width = w, r.height = h, r.data = im.row.data(), r.rule = 2, r.output = 0, r.singleRow = 1;
    KWO_AN_EDGE *list = KWO_anMaskScanConvert(0, xs, ys, 3, 0, &r);
    const KWO_AN_CLIP clip{0, 0, w - 1, h - 1};
    if (k) KWO_anScanRowsClip(&list, 1, &r, &clip, 1, 0, h - 1, row_of, keep_row, &im);
    else KWO_anScanRows(&list, 1, &r, 0, h - 1, row_of, keep_row, &im);
  }
  EXPECT_EQ(a.pixels, b.pixels);
  size_t lit = 0;
  for (unsigned char p : a.pixels) lit += p != 0;
  EXPECT_GT(lit, 20u);
}

}  // namespace

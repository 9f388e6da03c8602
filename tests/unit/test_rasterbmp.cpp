// The page-bitmap primitives of the raster devices: clamped thin lines,
// dashes carried from line to line, polygon spans, the four dither methods
// and their refusals, and the quarter turn of a page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kwo/dgraphics.h"
#include "kwo_test_env.h"

namespace {

// Each test draws or dithers into a small in-memory page and reads it back pixel by pixel. make()
// sets up a cleared page with one bit or one byte per pixel, and the KWO_ calls write through bm
// into data. px() and row() turn either layout into 0 and 1, so the expectations do not depend on
// the packing. make() has to run before the first drawing call, and it also resets the dash and
// dither settings in bm.
class RasterBitmap : public kwo_test::TempSession {
 protected:
  std::vector<UCHAR> data;
  KWO_RASTER_BITMAP bm{};
  void make(int w, int h, bool bytes = false) {
    bm = KWO_RASTER_BITMAP{};
    bm.width = w;
    bm.height = h;
    // Bit rows are rounded up to whole bytes: 20 pixels take (20 + 7) / 8 = 3.
    bm.bytes_per_row = bytes ? w : (w + 7) / 8;
    bm.dash_unit = 1;
    bm.flags = bytes ? 0x02 : 0;
    for (int i = 0; i < 8; ++i) bm.bit_masks[i] = static_cast<UCHAR>(0x80 >> i);
    data.assign(static_cast<size_t>(bm.bytes_per_row) * h, 0);
    // Taken after assign(), which may move the vector's storage and leave an earlier pointer
    // dangling.
    bm.data = data.data();
  }
  bool px(int x, int y) const {
    if (bm.flags & 0x02) return data[static_cast<size_t>(y) * bm.bytes_per_row + x] == 255;
    // The leftmost pixel is the top bit, as in bit_masks: x = 10 is bit 5 of byte 1.
    return (data[static_cast<size_t>(y) * bm.bytes_per_row + x / 8] >> (7 - x % 8)) & 1;
  }
  std::vector<int> row(int y) const {
    std::vector<int> r;
    for (int x = 0; x < bm.width; ++x) r.push_back(px(x, y));
    return r;
  }
};

KWO_GR_ATTR attr(KWO_LONG color, KWO_LONG style = 0, float thick = 0.0f) {
  KWO_GR_ATTR a{};
  a.color = color;
  a.linestyle = style;
  a.thick = thick;
  return a;
}

TEST_F(RasterBitmap, LinesAreClampedIntoThePage) {
  make(100, 10);
  KWO_GR_ATTR a = attr(1);
  KWO_RasterDraw(-10, 5, 1000, 5, &a, &bm);
  EXPECT_EQ(row(5), std::vector<int>(100, 1));
  EXPECT_EQ(row(4), std::vector<int>(100, 0));
  KWO_GR_ATTR clear = attr(0);
  // Both end points belong to the line, so columns 10 to 19 are cleared and 20 keeps its ink.
  KWO_RasterDraw(10, 5, 19, 5, &clear, &bm);
  EXPECT_FALSE(px(10, 5));
  EXPECT_FALSE(px(19, 5));
  EXPECT_TRUE(px(20, 5));
}

TEST_F(RasterBitmap, DashesCarryOnToTheNextLine) {
  make(200, 2, true);
  bm.dash_unit = 3;
  KWO_GR_ATTR a = attr(1, 2);
  KWO_RasterDraw(0, 0, 9, 0, &a, &bm);
  // The first line ends 3 pixels into an off run (7 to 9), so this one starts with the remaining
  // 18 and turns on at 28.
  KWO_RasterDraw(10, 0, 199, 0, &a, &bm);
  // Style 2 with unit 3: 7 pixels drawn, then runs of 21 off and 21 on.
  std::vector<int> want(200, 0);
  for (int x = 0; x < 7; ++x) want[x] = 1;
  for (int x = 28; x < 49; ++x) want[x] = 1;
  for (int x = 70; x < 91; ++x) want[x] = 1;
  for (int x = 112; x < 133; ++x) want[x] = 1;
  for (int x = 154; x < 175; ++x) want[x] = 1;
  for (int x = 196; x < 200; ++x) want[x] = 1;
  EXPECT_EQ(row(0), want);
}

TEST_F(RasterBitmap, PolygonAndPatternSpans) {
  make(16, 16);
  KWO_LONG x[4] = {2, 12, 12, 2}, y[4] = {2, 2, 12, 12};
  KWO_GR_ATTR a = attr(1);
  KWO_GR_FILL f{};
  f.attr = &a;
  KWO_RasterPolyfill(x, y, 4, &f, &bm);
  EXPECT_TRUE(px(7, 7));
  EXPECT_FALSE(px(1, 7));
  EXPECT_FALSE(px(13, 7));
  make(8, 4);
  UCHAR pat[4] = {1, 0, 0, 1};
  f.style = 2;
  f.value.pattern = pat;
  f.extra.size.width = 2;
  f.extra.size.height = 2;
  // The polygon overhangs the page on every side, so the fill must clip it. The 2 by 2 pattern
  // then repeats from the page corner: 1 0 on row 0, 0 1 on row 1.
  KWO_LONG x2[4] = {-5, 50, 50, -5}, y2[4] = {-5, -5, 50, 50};
  KWO_RasterPolyfill(x2, y2, 4, &f, &bm);
  const std::vector<int> r0 = row(0), r1 = row(1);
  EXPECT_EQ(std::vector<int>(r0.begin(), r0.begin() + 6), (std::vector<int>{1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(std::vector<int>(r1.begin(), r1.begin() + 6), (std::vector<int>{0, 1, 0, 1, 0, 1}));
}

TEST_F(RasterBitmap, DitherMethods) {
  make(16, 1);
  std::vector<UCHAR> img(16, 128);
  bm.dither_method = 2;
  // Error diffusion: the first 128 is set, and the negative error it hands to the right keeps its
  // equal neighbour clear.
  KWO_Dither(img.data(), 16, 1, &bm, 0, 0, nullptr);
  EXPECT_TRUE(px(0, 0));
  EXPECT_FALSE(px(1, 0));
  make(8, 8);
  std::vector<UCHAR> grey(64, 100);
  bm.dither_method = 3;
  KWO_Dither(grey.data(), 8, 8, &bm, 0, 0, nullptr);
  int set = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) set += px(x, y);
  EXPECT_EQ(set, 26);  // matrix entries at most 100
  // Method 0 runs the other way, from bitmap to image. It needs the 26 dots of the previous call,
  // so there is no make() in between.
  bm.dither_method = 0;
  std::vector<UCHAR> back(64, 7);
  KWO_Dither(back.data(), 8, 8, &bm, 0, 0, nullptr);
  int white = 0;
  for (UCHAR v : back) white += v == 255;
  EXPECT_EQ(white, 26);
  bm.dither_method = 1;
  // One above the grey value of 100, so no pixel reaches the threshold.
  bm.threshold = 101;
  KWO_Dither(grey.data(), 8, 8, &bm, 0, 0, nullptr);
  for (int x = 0; x < 8; ++x) EXPECT_FALSE(px(x, 3));
  bm.dither_method = 4;
  EXPECT_EQ(kwo_test::jump_text([&] { KWO_Dither(grey.data(), 8, 8, &bm, 0, 0, nullptr); }),
            "Internal error: Illegal dither method.");
  // A valid method again, so that the refusal comes from the offset: 1 + 8 columns do not fit into
  // 8.
  bm.dither_method = 1;
  EXPECT_NE(kwo_test::jump_text([&] { KWO_Dither(grey.data(), 8, 8, &bm, 1, 0, nullptr); })
                .find("Image coordinates in bitmap"),
            std::string::npos);
  EXPECT_STREQ(KWO_DitherMethodNamesFunc(-1), "Reverse");
  EXPECT_STREQ(KWO_DitherMethodNamesFunc(4), "Reverse");
  EXPECT_STREQ(KWO_DitherMethodNamesFunc(2), "Floyd-Steinberg");
}

TEST_F(RasterBitmap, QuarterTurn) {
  make(20, 3);
  KWO_GR_ATTR a = attr(1);
  KWO_RasterDraw(17, 1, 17, 1, &a, &bm);
  KWO_RasterDraw(3, 2, 3, 2, &a, &bm);
  // Filled with ones to prove that the turn writes clear pixels too.
  std::vector<UCHAR> out(8 * 1, 0xFF);
  KWO_RASTER_BITMAP d = bm;
  d.width = 3;
  d.height = 8;
  d.bytes_per_row = 1;
  d.data = out.data();
  // Source columns from 16 on become rows and source rows become columns: column 17 lands in row
  // 17 - 16 = 1, and row 1 is bit 0x80 >> 1 = 0x40.
  KWO_BitmapLandscape(&bm, &d, 16);
  std::vector<UCHAR> want(8, 0);
  want[1] = 0x40;  // source column 17, row 1
  EXPECT_EQ(out, want);
  KWO_BitmapLandscape(&bm, &d, 0);
  want.assign(8, 0);
  want[3] = 0x20;  // source column 3, row 2
  EXPECT_EQ(out, want);
}

}  // namespace

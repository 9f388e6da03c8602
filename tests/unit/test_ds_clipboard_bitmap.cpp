// Clipboard bitmaps: the device-independent bitmap's header, palette and
// row padding, the BMP file image put on the process clipboard, the planar
// palette, and the packed colour-field expansion.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "kwo/ds_vector.h"

#include "kwo_test_env.h"

namespace {

// Converts small hand-made pictures and checks the bitmap bytes at fixed offsets, either straight
// from KWO_ClipboardMakeDib or in the BMP that KWO_ClipboardWriteImage leaves under "image/bmp".
// That BMP is a 14-byte file header, a 40-byte bitmap header, the palette of an indexed picture
// and then the rows; a bare bitmap lacks the first 14 bytes. Refused pictures leave by a jump,
// which jump_code turns into a message code to compare.
class ClipboardBitmap : public kwo_test::Session {};
using kwo_test::jump_code;

// Reads a little-endian value at any alignment; the cast keeps a top byte of 128 or more from
// being shifted into the sign bit of an int.
uint32_t u32(const UCHAR *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

TEST_F(ClipboardBitmap, RowsArePaddedAndPixelsAreBlueGreenRed) {
  const UCHAR rgba[3 * 2 * 4] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255,
                                 1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255};
  const double ps[2] = {35.27777777777778, 35.27777777777778};
  int64_t n = 0;
  UCHAR *dib = KWO_ClipboardMakeDib(rgba, 3, 2, 0, nullptr, 0, ps, &n, MSG_LONGJMP);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(n, 40 + 2 * 12);  // 9 bytes a row, padded to 12
  EXPECT_EQ(u32(dib), 40u);
  EXPECT_EQ(dib[14], 24);
  // The pixel size is in 0.01 mm, so 100000 / 35.2778 = 2834.65 pixels a metre, cut and not
  // rounded.
  EXPECT_EQ(u32(dib + 24), 2834u);  // 72 dots per inch
  EXPECT_EQ(dib[40], 30);
  EXPECT_EQ(dib[41], 20);
  EXPECT_EQ(dib[42], 10);
  // The second row starts after the 12 padded bytes of the first; its first pixel is 1, 2, 3, so
  // blue is 3. Rows keep the order they were given in.
  EXPECT_EQ(dib[40 + 12], 3);
  KWO_MemFree(dib);
}

TEST_F(ClipboardBitmap, AnIndexedBitmapCarriesItsPalette) {
  std::vector<UCHAR> pal(768);
  // The palette is planar: 256 reds, then 256 greens, then 256 blues.
  for (int i = 0; i < 256; ++i) pal[i] = static_cast<UCHAR>(i), pal[256 + i] = 7, pal[512 + i] = 200;
  const UCHAR idx[4] = {0, 1, 2, 255};
  const double ps[2] = {35.27777777777778, 35.27777777777778};
  KWO_ClipboardWriteImage(idx, 4, 1, 1, pal.data(), 256, ps, nullptr, 0, 0);
  int64_t n = 0;
  const UCHAR *bmp = KWO_ClipboardGetData("image/bmp", &n);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bmp), 2), "BM");
  EXPECT_EQ(u32(bmp + 2), static_cast<uint32_t>(n));
  // Pixels begin after 14 + 40 + 256 x 4 = 1078 bytes.
  EXPECT_EQ(u32(bmp + 10), 1078u);
  EXPECT_EQ(n, 1078 + 4);
  EXPECT_EQ(bmp[14 + 40 + 4 * 5], 200);  // entry 5: blue, green, red, 0
  EXPECT_EQ(bmp[14 + 40 + 4 * 5 + 2], 5);
  EXPECT_EQ(bmp[1078 + 3], 255);
}

TEST_F(ClipboardBitmap, PaletteAndColourFields) {
  const UCHAR table[6] = {1, 2, 3, 4, 5, 6};  // two entries, planar
  const UCHAR *p = KWO_ClipboardMakePalette(table, 2);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[256], 3);
  // The result has planes of 256 whatever the count passed in, so the blue of entry 1 is at 512 +
  // 1, while in the table of two it is at 5.
  EXPECT_EQ(p[513], 6);
  EXPECT_EQ(KWO_ClipboardMakePalette(nullptr, 2), nullptr);
  struct Case {
    uint32_t value;
    int bits, shift;
    int want;
  } cases[] = {{1, 1, 0, 255}, {2, 1, 1, 255}, {2, 1, 0, 0}, {0xC, 2, 2, 255}, {0x4, 2, 2, 85},
               {0x50, 3, 4, 182}, {7, 3, 0, 255}, {7, 4, 0, 0}};
  // The field is shifted down and stretched to 0..255: 0x4 gives 1 of 3, so 85, and 0x50 gives 5
  // of 7, so 182. A width of 4 bits yields 0 even for a value of 7.
  for (const Case &c : cases) EXPECT_EQ(KWO_ExpandColorField(c.value, c.bits, c.shift), c.want) << c.value;
}

TEST_F(ClipboardBitmap, APictureNoMemoryCanHoldGivesTheAllocationMessage) {
  // Sizes no allocation can serve, refused before a pixel is read; what
  // the clipboard held stays, and the next picture goes through.
  const UCHAR rgba[4] = {10, 20, 30, 255};
  KWO_ClipboardWriteImage(rgba, 1, 1, 0, nullptr, 0, nullptr, nullptr, 0, 0);
  int64_t n0 = 0;
  ASSERT_NE(KWO_ClipboardGetData("image/bmp", &n0), nullptr);
  std::vector<UCHAR> pal(768, 9);
  const std::string file = std::string(std::getenv("HOME")) + "/too_large.bmp";
  // 40000 x 40000 pixels at 3 bytes are 4.8e9 bytes, and 70000 x 70000 at one byte 4.9e9, both
  // above the 2^32 that a 32-bit size can state.
  struct {
    const char *what;
    int32_t w, h;
    int indexed, eps;
    const char *file;
  } const cases[] = {
      {"true-colour BMP over 4 GiB", 40000, 40000, 0, 0, nullptr},
      {"indexed BMP over 4 GiB", 70000, 70000, 1, 0, nullptr},
      {"BMP file over 4 GiB", 2147483647, 2147483647, 0, 0, file.c_str()},
      {"bitmap EPS", 2147483647, 2147483647, 0, 1, nullptr},
      {"indexed bitmap EPS", 2147483647, 2147483647, 1, 1, nullptr},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(jump_code([&] { KWO_ClipboardWriteImage(rgba, c.w, c.h, c.indexed, pal.data(), 256, nullptr, c.file, c.eps, 0); }),
              KWO_M_CNTGETMEM)
        << c.what;
    int64_t n = 0;
    EXPECT_NE(KWO_ClipboardGetData("image/bmp", &n), nullptr) << c.what;
    EXPECT_EQ(n, n0) << c.what;
  }
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "no file begun";
  int64_t n = 0;
  EXPECT_EQ(jump_code([&] { KWO_ClipboardMakeDib(rgba, 2147483647, 2147483647, 0, nullptr, 0, nullptr, &n, MSG_LONGJMP); }),
            KWO_M_CNTGETMEM);
  const UCHAR two[8] = {1, 2, 3, 255, 4, 5, 6, 255};
  KWO_ClipboardWriteImage(two, 2, 1, 0, nullptr, 0, nullptr, nullptr, 0, 0);
  EXPECT_NE(KWO_ClipboardGetData("image/bmp", &n), nullptr);
  // One row of two pixels takes 6 bytes, padded to 8.
  EXPECT_EQ(n, 14 + 40 + 8) << "the next picture";
}

}  // namespace

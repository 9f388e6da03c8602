// Colour services: the LUT in force and its grey ramps, crayons over every
// form of colour list, inverse colour tables against a brute-force nearest
// search, and dithering through them.
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kwo/ds_services.h"
#include "kwo_test_env.h"

namespace {

using kwo_test::jump_code;

// Planar LUT of a palette given as RGB triples.
std::vector<UCHAR> planar(const std::vector<std::array<int, 3>> &rgb) {
  // All reds come first, then all greens, then all blues, so channel k of entry i is at k * n + i.
  // Black and white give 0 255 0 255 0 255.
  const size_t n = rgb.size();
  std::vector<UCHAR> lut(3 * n);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) lut[k * n + i] = static_cast<UCHAR>(rgb[i][k]);
  return lut;
}

// The caller passes the generator in with a fixed seed, so a failing palette comes back on the
// next run.
std::vector<UCHAR> random_lut(std::mt19937 &gen, int n) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<UCHAR> lut(3 * static_cast<size_t>(n));
  for (auto &b : lut) b = static_cast<UCHAR>(byte(gen));
  return lut;
}

// The palette the test source hands out.
struct TestPalette {
  // The one id that test_source accepts.
  int32_t id = 0;
  std::vector<UCHAR> lut;
  // Inverse table to hand out; while it is empty the source reports a null table.
  std::vector<UCHAR> inv;
  // Counts the requests for an inverse table, so a test can tell whether and how often the source
  // was asked.
  int asked_inv = 0;
};
// Global because the palette source is a plain function pointer and cannot carry a fixture. SetUp
// resets it for every test.
TestPalette g_pal;

// Lends pointers into g_pal without copying, so they hold only until its vectors are reassigned.
// An unknown id answers 0. A known id with an empty LUT still answers 1, with a null pointer and a
// count of 0, which is how the tests get a live palette without colours.
int test_source(int32_t id, int want_inv, KWO_DS_PALETTE_DATA *out) {
  if (id != g_pal.id) return 0;
  out->lut = g_pal.lut.empty() ? nullptr : g_pal.lut.data();
  out->count = static_cast<int32_t>(g_pal.lut.size() / 3);
  if (want_inv) {
    ++g_pal.asked_inv;
    out->invTable = g_pal.inv.empty() ? nullptr : g_pal.inv.data();
  }
  return 1;
}

class ColorServices : public kwo_test::TempSession {
 protected:
  void SetUp() override {
    TempSession::SetUp();
    std::memset(&table, 0, sizeof table);
    KWO_DS_CopyDefaultTable(&table);
    ctx = table.CreateContext(0, MSG_LONGJMP, nullptr);
    ASSERT_NE(ctx, nullptr);
    std::memset(&es, 0, sizeof es);
    // The installed source is process-wide state. The one it replaces is kept so that TearDown can
    // put it back, even after a test has set the source to null.
    previous = KWO_DSSetPaletteSource(test_source);
    g_pal = TestPalette{};
  }
  void TearDown() override {
    KWO_DSSetPaletteSource(previous);
    table.DestroyContext(ctx, MSG_LONGJMP, nullptr);
    TempSession::TearDown();
  }
  // Copies the inverse table out of the temporary the builder made.
  std::vector<UCHAR> build(const std::vector<UCHAR> &lut) {
    // Starts at -1 so that a count the builder never wrote cannot match the element count below.
    int64_t count = -1;
    const auto n = static_cast<int32_t>(lut.size() / 3);
    KWO_VARIABLE *v = KWO_DSBuildDitherTable(lut.data(), n, &count, MSG_LONGJMP, nullptr);
    // gtest's ASSERT macros need a void function, so the null case is reported here and left by
    // hand on the next line.
    EXPECT_NE(v, nullptr);
    if (!v) return {};
    EXPECT_EQ(v->type, TYP_BYTE);
    EXPECT_EQ(static_cast<int64_t>(v->value.arr->n_elts), count);
    // The copy must come before KWO_Deltmp, which gives up the temporary that holds the data.
    std::vector<UCHAR> t(v->value.arr->data, v->value.arr->data + count);
    KWO_Deltmp(v);
    return t;
  }
  DIST table;
  KWO_DS_CONTEXT *ctx = nullptr;
  KWO_MSG_ERRSTATE es;
  KWO_DS_PALETTE_SOURCE previous = nullptr;
};

bool has_text(const KWO_MSG_ERRSTATE &es, const char *text) { return std::strstr(es.msg, text) != nullptr; }

// ---- the LUT in force ----

TEST_F(ColorServices, GreyRampsPerEntryCountStayPutForTheirBorrowers) {
  UCHAR *l16, *l256, *l16again, *inter;
  // The flag starts at 7 so that the later check for 0 shows it was written. For a grey ramp it is
  // 0: the caller borrows the memory and must not free it.
  int32_t n16, n256, n, mf = 7;
  ctx->nColors = 16;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &l16, &n16, &mf, MSG_LONGJMP, nullptr);
  ASSERT_NE(l16, nullptr);
  EXPECT_EQ(n16, 16);
  EXPECT_EQ(mf, 0);
  ctx->nColors = 256;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &l256, &n256, &mf, MSG_LONGJMP, nullptr);
  ASSERT_EQ(n256, 256);
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_INTERLEAVED, &inter, &n, &mf, MSG_LONGJMP, nullptr);
  ASSERT_EQ(n, 256);
  EXPECT_EQ(mf, 0);
  // The 16-entry ramp a caller still holds was not rebuilt by the later asks.
  for (int k = 0; k < 16; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(l16[c * 16 + k], 17 * k) << k;
  for (int k = 0; k < 256; ++k)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(l256[c * 256 + k], k);
      EXPECT_EQ(inter[3 * k + c], k);
    }
  ctx->nColors = 16;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &l16again, &n, nullptr, MSG_LONGJMP, nullptr);
  // The very same pointer comes back, so each entry count keeps its own ramp. A single shared
  // buffer would have been overwritten by the 256-entry request.
  EXPECT_EQ(l16again, l16);
}

TEST_F(ColorServices, GreyRampEntryCounts) {
  // {nColors, entries, last entry}: one entry is black, counts past 256 cap.
  const int cases[][3] = {{1, 1, 0}, {2, 2, 255}, {3, 3, 255}, {7, 7, 255}, {1000, 256, 255}, {0, 256, 255}};
  for (const auto &c : cases) {
    // Every row uses the same context, so the ramp must follow the current nColors and not the one
    // from an earlier request.
    ctx->nColors = c[0];
    UCHAR *l;
    int32_t n;
    KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &l, &n, nullptr, MSG_LONGJMP, nullptr);
    ASSERT_EQ(n, c[1]) << c[0];
    // Index n - 1 is the last value of the red plane, which comes first in the planar layout.
    EXPECT_EQ(l[n - 1], c[2]) << c[0];
    EXPECT_EQ(l[0], 0);
    for (int k = 1; k < n; ++k) EXPECT_GE(l[k], l[k - 1]);
  }
  ctx->nColors = 3;  // 0, 127.5, 255 truncated
  UCHAR *l;
  int32_t n;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &l, &n, nullptr, MSG_LONGJMP, nullptr);
  EXPECT_EQ(l[1], 127);
}

TEST_F(ColorServices, PaletteLutBorrowedOrCopiedInterleaved) {
  g_pal.id = 42;
  std::mt19937 gen(5);
  g_pal.lut = random_lut(gen, 16);
  ctx->paletteId = 42;
  UCHAR *l;
  int32_t n, mf = 5;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &l, &n, &mf, MSG_LONGJMP, nullptr);
  // The planar form is the source's own memory, seen by the equal pointer and the cleared flag.
  // The interleaved form has to be rearranged, so it is a new allocation that the caller must
  // free.
  EXPECT_EQ(l, g_pal.lut.data());
  EXPECT_EQ(n, 16);
  EXPECT_EQ(mf, 0);
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_INTERLEAVED, &l, &n, &mf, MSG_LONGJMP, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(n, 256);
  EXPECT_EQ(mf, 1);
  // The interleaved copy has 256 entries whatever the palette's length. Entry 15 is still the
  // palette's, and entries 16 to 255 are filled with zero.
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(l[3 * i + c], i < 16 ? g_pal.lut[c * 16 + i] : 0) << i;
  KWO_MemFree(l);
}

TEST_F(ColorServices, BadPalettesAreInternalErrors) {
  ctx->paletteId = 9;  // not a palette the source knows
  // Any non-null address will do here. It shows that the failing call itself clears the pointer,
  // and n = 3 does the same for the count.
  UCHAR *l = reinterpret_cast<UCHAR *>(&es);
  int32_t n = 3;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &l, &n, nullptr, MSG_SUPPRESS, &es);
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(es.code, KWO_M_INTERR);
  EXPECT_TRUE(has_text(es, "invalid palette")) << es.msg;
  UCHAR *t = l;
  KWO_DSGetCurrentInvTable(ctx, &t, MSG_SUPPRESS, &es);
  EXPECT_EQ(t, nullptr);
  // In this mode the error does not return to the caller; jump_code catches the jump and yields
  // its code.
  EXPECT_EQ(jump_code([&] { KWO_DSGetCurrentLUT(ctx, 1, &l, &n, nullptr, MSG_LONGJMP, nullptr); }), KWO_M_INTERR);
  // A live palette without a LUT.
  g_pal.id = 9;
  // Cleared so that the text checked below cannot be left over from the previous error.
  std::memset(&es, 0, sizeof es);
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_INTERLEAVED, &l, &n, nullptr, MSG_SUPPRESS, &es);
  EXPECT_EQ(l, nullptr);
  EXPECT_TRUE(has_text(es, "failed to get LUT")) << es.msg;
  // Without a palette source no palette id is valid.
  KWO_DSSetPaletteSource(nullptr);
  std::memset(&es, 0, sizeof es);
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &l, &n, nullptr, MSG_SUPPRESS, &es);
  EXPECT_EQ(l, nullptr);
  EXPECT_TRUE(has_text(es, "invalid palette")) << es.msg;
  // Crayons cannot be prepared without a LUT.
  igColor c{};
  KWO_DS_CRAYON cr;
  EXPECT_EQ(KWO_DSPrepareCrayons(&cr, ctx, &c, MSG_SUPPRESS, &es), 0);
}

TEST_F(ColorServices, InverseTableOfContextPalette) {
  // Non-null at the start, so the null result has to come from the call. Having no palette is not
  // an error here: the call runs in the jumping mode and returns normally.
  UCHAR *t = reinterpret_cast<UCHAR *>(&es);
  KWO_DSGetCurrentInvTable(ctx, &t, MSG_LONGJMP, nullptr);
  EXPECT_EQ(t, nullptr);  // no palette
  g_pal.id = 3;
  g_pal.lut = planar({{0, 0, 0}, {255, 255, 255}});
  g_pal.inv = build(g_pal.lut);
  ctx->paletteId = 3;
  KWO_DSGetCurrentInvTable(ctx, &t, MSG_LONGJMP, nullptr);
  EXPECT_EQ(t, g_pal.inv.data());
  // The count of one covers both calls: the first, without a palette, never asked the source for a
  // table.
  EXPECT_EQ(g_pal.asked_inv, 1);
}

// ---- inverse tables ----

int manhattan(const std::vector<UCHAR> &lut, int n, int i, int r, int g, int b) {
  // Distance as the sum of the three channel differences, read from a planar LUT of n entries. The
  // crayon tests expect squared distance instead, so the two searches can choose different
  // entries.
  return std::abs(lut[i] - r) + std::abs(lut[n + i] - g) + std::abs(lut[2 * n + i] - b);
}

TEST_F(ColorServices, InverseTableAgainstBruteForce) {
  std::mt19937 gen(20261220);
  const int sizes[] = {1, 2, 3, 8, 9, 16, 50, 200, 256};
  for (int n : sizes)
    for (int round = 0; round < 3; ++round) {
      std::vector<UCHAR> lut = random_lut(gen, n);
      // Each odd entry becomes a copy of the even one before it: entry 1 equals entry 0, entry 3
      // equals entry 2. Only the index can then decide their order.
      if (round == 2)  // duplicates and near-duplicates force ties
        for (int i = 1; i < n; i += 2)
          for (int c = 0; c < 3; ++c) lut[c * n + i] = lut[c * n + i - 1];
      const std::vector<UCHAR> t = build(lut);
      // The table opens with 4096 two-byte offsets, 8192 bytes in all. One list per cell follows,
      // and each needs at least a count byte and one index, hence 4096 * 2 more.
      ASSERT_GE(t.size(), 8192u + 4096 * 2);
      size_t expect_off = 0;
      for (int cell = 0; cell < 4096; ++cell) {
        // A cell number packs four bits per channel with red lowest, and the colour tested is the
        // cell's middle. Cell 291 is 0x123, so r = 3 * 16 + 8 = 56, g = 40 and b = 24.
        const int r = (cell & 15) * 16 + 8, g = (cell >> 4 & 15) * 16 + 8, b = (cell >> 8) * 16 + 8;
        // Offsets are stored low byte first and count from the end of the offset area. Two bytes
        // are enough: with at most 8 indices a list takes 9 bytes, so the last offset is at most
        // 4095 * 9 = 36855.
        const size_t off = t[2 * cell] | t[2 * cell + 1] << 8;
        // The lists lie in cell order without gaps or sharing, so each offset is the sum of the
        // lengths before it.
        ASSERT_EQ(off, expect_off) << "cell " << cell;
        ASSERT_LT(8192 + off, t.size());
        const int count = t[8192 + off];
        ASSERT_GE(count, 1);
        ASSERT_LE(count, 8);
        ASSERT_LE(8192 + off + count, t.size() - 1);
        const UCHAR *list = &t[8192 + off + 1];
        expect_off += 1 + count;
        // Brute force: nearest by Manhattan distance, lowest index on ties.
        int best = 0;
        // The strict comparison keeps the first of several equally near entries, which is the
        // lowest index.
        for (int i = 1; i < n; ++i)
          if (manhattan(lut, n, i, r, g, b) < manhattan(lut, n, best, r, g, b)) best = i;
        ASSERT_EQ(list[0], best) << "n " << n << " cell " << cell;
        // Sorted nearest first, equal distances in index order, no repeats.
        for (int j = 1; j < count; ++j) {
          const int d0 = manhattan(lut, n, list[j - 1], r, g, b), d1 = manhattan(lut, n, list[j], r, g, b);
          ASSERT_TRUE(d0 < d1 || (d0 == d1 && list[j - 1] < list[j])) << "n " << n << " cell " << cell;
        }
        // A far entry is listed only alone.
        if (count > 1) {
          // The list is sorted, so its last entry is the farthest and checking that one covers the
          // rest.
          ASSERT_LE(manhattan(lut, n, list[count - 1], r, g, b), 48);
        }
        // A near entry left out means the list is full of entries no farther.
        std::vector<bool> listed(static_cast<size_t>(n), false);
        // An entry may be missing for two reasons only: it is farther than 48, or eight entries at
        // least as near have filled the list.
        for (int j = 0; j < count; ++j) listed[list[j]] = true;
        for (int i = 0; i < n; ++i)
          if (!listed[i] && manhattan(lut, n, i, r, g, b) <= 48) {
            ASSERT_EQ(count, 8);
            ASSERT_LE(manhattan(lut, n, list[7], r, g, b), manhattan(lut, n, i, r, g, b));
          }
      }
      // Nothing follows the last list, so the table ends where the next offset would be.
      EXPECT_EQ(t.size(), 8192 + expect_off);
    }
}

TEST_F(ColorServices, BlackAndWhiteCellsListOneEntry) {
  const std::vector<UCHAR> lut = planar({{0, 0, 0}, {255, 255, 255}});
  const std::vector<UCHAR> t = build(lut);
  ASSERT_EQ(t.size(), 8192u + 4096 * 2);
  for (int cell = 0; cell < 4096; ++cell) {
    // This is r + g + b at the cell's middle, which is also its distance to black; the distance to
    // white is 765 minus it. Steps adding up to 22 give 376 against 389 and choose black, 23 give
    // 392 against 373 and choose white. No tie is possible because 765 is odd.
    const int sum = ((cell & 15) + (cell >> 4 & 15) + (cell >> 8)) * 16 + 24;
    const size_t off = t[2 * cell] | t[2 * cell + 1] << 8;
    ASSERT_EQ(t[8192 + off], 1);
    ASSERT_EQ(t[8192 + off + 1], sum <= 765 - sum ? 0 : 1) << cell;
  }
}

TEST_F(ColorServices, InverseTableRefusesBadEntryCounts) {
  // Room for 257 entries, so even the largest count tried is backed by real memory and only the
  // count itself is at fault.
  std::vector<UCHAR> lut(3 * 257, 0);
  for (int n : {0, -1, 257}) {
    // Not zero at the start, so the check below proves that a refused call resets the count.
    int64_t count = 99;
    std::memset(&es, 0, sizeof es);
    EXPECT_EQ(KWO_DSBuildDitherTable(lut.data(), n, &count, MSG_SUPPRESS, &es), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(es.code, KWO_M_INTERR);
    EXPECT_TRUE(has_text(es, "iNEntries invalid")) << es.msg;
  }
  EXPECT_EQ(jump_code([&] { KWO_DSBuildDitherTable(lut.data(), 0, nullptr, MSG_LONGJMP, nullptr); }), KWO_M_INTERR);
}

// ---- dithering ----

KWO_DS_TEXTURE image(void *data, int w, int h, int channels, int stride) {
  KWO_DS_TEXTURE t;
  // Zeroing first leaves every field not named here at 0, among them interleave, which the refusal
  // test sets to 1 to get a bad source. The stride is the length of a row in bytes.
  std::memset(&t, 0, sizeof t);
  t.data = data;
  t.width = w;
  t.height = h;
  t.channels = channels;
  t.rowStride = stride;
  t.type = TYP_BYTE;
  return t;
}

TEST_F(ColorServices, DitherOfAPaletteColourIsThatIndex) {
  std::mt19937 gen(77);
  const std::vector<UCHAR> lut = random_lut(gen, 40);
  const std::vector<UCHAR> t = build(lut);
  for (int pick : {0, 17, 39}) {
    const int w = 13, h = 7;
    for (int channels : {3, 4}) {
      std::vector<UCHAR> src(static_cast<size_t>(w * h * channels));
      // The fourth channel gets an unrelated constant that must not influence the choice.
      for (int p = 0; p < w * h; ++p)
        for (int c = 0; c < channels; ++c) src[p * channels + c] = c < 3 ? lut[c * 40 + pick] : 9;
      // Filled with 255, an index past the 40 entries, so a pixel that was never written would be
      // noticed.
      std::vector<UCHAR> out(static_cast<size_t>(w * h), 255);
      KWO_DS_TEXTURE s = image(src.data(), w, h, channels, w * channels), d = image(out.data(), w, h, 1, w);
      // A colour that is in the palette leaves no error to pass on, so each pixel must come out as
      // exactly that colour.
      ASSERT_EQ(KWO_DSDitherImage(&s, &d, lut.data(), 40, t.data(), MSG_LONGJMP, nullptr), 1);
      // A duplicate entry with a lower index would win; the random LUT has none.
      for (UCHAR o : out) ASSERT_EQ(lut[o] | lut[40 + o] << 8 | lut[80 + o] << 16,
                                    lut[pick] | lut[40 + pick] << 8 | lut[80 + pick] << 16);
    }
  }
}

// Mean of the dithered colours per channel minus the source mean.
std::array<double, 3> mean_shift(const std::vector<UCHAR> &src, int channels, const std::vector<UCHAR> &out,
                                 const std::vector<UCHAR> &lut) {
  const int n = static_cast<int>(lut.size() / 3);
  std::array<double, 3> s{}, o{};
  for (size_t p = 0; p < out.size(); ++p)
    for (int c = 0; c < 3; ++c) {
      // A one-channel source stands for equal red, green and blue, so its single value is compared
      // with all three channels of the LUT.
      s[c] += src[p * channels + (channels >= 3 ? c : 0)];
      o[c] += lut[c * n + out[p]];
    }
  for (int c = 0; c < 3; ++c) s[c] = (o[c] - s[c]) / static_cast<double>(out.size());
  return s;
}

TEST_F(ColorServices, DitherKeepsTheMeanColour) {
  // A 3 x 3 x 3 colour cube with a smooth and a constant RGB image; a
  // two-entry grey palette with a grey ramp and a constant dark grey given as
  // one channel. The constant images lie between palette colours, where the
  // nearest colour alone would shift the mean by 40 and more.
  std::vector<std::array<int, 3>> cube;
  for (int b = 0; b < 3; ++b)
    for (int g = 0; g < 3; ++g)
      for (int r = 0; r < 3; ++r) cube.push_back({r * 127, g * 127, b * 127});
  const int w = 64, h = 48;
  std::vector<UCHAR> rgb(static_cast<size_t>(w * h * 3)), grey(static_cast<size_t>(w * h));
  std::vector<UCHAR> flat_rgb(static_cast<size_t>(w * h * 3)), flat_grey(static_cast<size_t>(w * h), 64);
  // The nearest cube colour to (40,90,200) is (0,127,254), off by 40, 37 and 54. Only a mixture of
  // entries can bring the mean within the limit of 3.
  for (size_t p = 0; p < flat_rgb.size(); p += 3) flat_rgb[p] = 40, flat_rgb[p + 1] = 90, flat_rgb[p + 2] = 200;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The factors keep every value within a byte: x * 4 reaches 252, y * 5 reaches 235, the blue
      // part 149 and the grey ramp 254.
      rgb[(y * w + x) * 3] = static_cast<UCHAR>(x * 4);
      rgb[(y * w + x) * 3 + 1] = static_cast<UCHAR>(y * 5);
      rgb[(y * w + x) * 3 + 2] = static_cast<UCHAR>(100 + (x + y) % 50);
      grey[y * w + x] = static_cast<UCHAR>(x * 4 + 2);
    }
  struct Case {
    std::vector<UCHAR> lut;
    std::vector<UCHAR> *src;
    int channels;
  } cases[] = {{planar(cube), &rgb, 3},
               {planar(cube), &flat_rgb, 3},
               {planar({{0, 0, 0}, {255, 255, 255}}), &grey, 1},
               {planar({{0, 0, 0}, {255, 255, 255}}), &flat_grey, 1}};
  for (auto &c : cases) {
    const std::vector<UCHAR> t = build(c.lut);
    std::vector<UCHAR> out(static_cast<size_t>(w * h));
    KWO_DS_TEXTURE s = image(c.src->data(), w, h, c.channels, w * c.channels), d = image(out.data(), w, h, 1, w);
    const auto n = static_cast<int32_t>(c.lut.size() / 3);
    ASSERT_EQ(KWO_DSDitherImage(&s, &d, c.lut.data(), n, t.data(), MSG_LONGJMP, nullptr), 1);
    const auto shift = mean_shift(*c.src, c.channels, out, c.lut);
    for (int k = 0; k < 3; ++k) EXPECT_LT(std::fabs(shift[k]), 3.0) << "channel " << k << " n " << n;
    // And it really dithers: more than one index in use.
    bool mixed = false;
    // A constant output could meet the mean limit only by luck, so at least two different indices
    // are required as well.
    for (UCHAR o : out) mixed = mixed || o != out[0];
    EXPECT_TRUE(mixed);
  }
}

TEST_F(ColorServices, DitherThroughATableOfALongerPaletteStaysInsideTheLut) {
  // A table made for 256 entries used with the first 4 of them: candidates
  // past the LUT are passed over.
  std::mt19937 gen(3);
  const std::vector<UCHAR> big = random_lut(gen, 256);
  const std::vector<UCHAR> t = build(big);
  std::vector<UCHAR> small(12);
  // The planes have to be cut one by one: the first four entries of a planar LUT are not its first
  // twelve bytes.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 4; ++i) small[c * 4 + i] = big[c * 256 + i];
  std::vector<UCHAR> src(8 * 8 * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<UCHAR>(i * 37);
  // 99 is not an index of the short palette, so a pixel left unwritten fails the check as well.
  std::vector<UCHAR> out(64, 99);
  KWO_DS_TEXTURE s = image(src.data(), 8, 8, 3, 24), d = image(out.data(), 8, 8, 1, 8);
  ASSERT_EQ(KWO_DSDitherImage(&s, &d, small.data(), 4, t.data(), MSG_LONGJMP, nullptr), 1);
  for (UCHAR o : out) EXPECT_LT(o, 4);
}

TEST_F(ColorServices, DitherRefusesBadDescriptions) {
  const std::vector<UCHAR> lut = planar({{0, 0, 0}, {255, 255, 255}});
  const std::vector<UCHAR> t = build(lut);
  std::vector<UCHAR> src(4 * 4 * 3, 10), out(16, 7);
  struct Case {
    const char *what;
    void (*bend)(KWO_DS_TEXTURE &s, KWO_DS_TEXTURE &d);
  } cases[] = {
      {"widths differ", [](KWO_DS_TEXTURE &, KWO_DS_TEXTURE &d) { d.width = 3; }},
      {"heights differ", [](KWO_DS_TEXTURE &s, KWO_DS_TEXTURE &) { s.height = 3; }},
      {"destination of three channels", [](KWO_DS_TEXTURE &, KWO_DS_TEXTURE &d) { d.channels = 3; }},
      {"line-interleaved source", [](KWO_DS_TEXTURE &s, KWO_DS_TEXTURE &) { s.interleave = 1; }},
      {"no source data", [](KWO_DS_TEXTURE &s, KWO_DS_TEXTURE &) { s.data = nullptr; }},
      {"source rows too short", [](KWO_DS_TEXTURE &s, KWO_DS_TEXTURE &) { s.rowStride = 11; }},
  };
  for (const auto &c : cases) {
    // Both descriptions are made anew for each case, so only the one bent field can cause the
    // refusal. The short row case has 11 bytes where 4 pixels of 3 channels need 12.
    KWO_DS_TEXTURE s = image(src.data(), 4, 4, 3, 12), d = image(out.data(), 4, 4, 1, 4);
    c.bend(s, d);
    std::memset(&es, 0, sizeof es);
    EXPECT_EQ(KWO_DSDitherImage(&s, &d, lut.data(), 2, t.data(), MSG_SUPPRESS, &es), 0) << c.what;
    EXPECT_TRUE(has_text(es, "invalid parms")) << c.what;
  }
  KWO_DS_TEXTURE s = image(src.data(), 4, 4, 3, 12), d = image(out.data(), 4, 4, 1, 4);
  EXPECT_EQ(KWO_DSDitherImage(&s, &d, lut.data(), 2, nullptr, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(KWO_DSDitherImage(&s, &d, lut.data(), 0, t.data(), MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(jump_code([&] { KWO_DSDitherImage(&s, &d, nullptr, 2, t.data(), MSG_LONGJMP, nullptr); }), KWO_M_INTERR);
  // The refusals must come before any output: every call above shared this buffer, and it still
  // holds its first value.
  for (UCHAR o : out) EXPECT_EQ(o, 7);  // nothing written
}

// ---- crayons ----

TEST_F(ColorServices, CrayonsWalkEveryColourListForm) {
  ctx->nColors = 16;  // grey ramp 0, 17, ..., 255
  // Index 200 is past the 16-entry ramp. An RGB destination cannot resolve it, while an indexed
  // destination passes it on unchanged.
  UCHAR idx[] = {3, 0, 15, 200};
  UCHAR rgb[] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  UCHAR rgba[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A count of 0 means one colour held in the record itself, in color. A positive count means that
  // many elements in the array colors points to. The flags choose elements of 1, 3 or 4 bytes.
  igColor single_rgb{0, 0, {}}, single_rgba{IG_COLOR_ALPHA, 0, {}}, single_idx{IG_COLOR_INDEX, 0, {}};
  std::memcpy(single_rgb.color, "\x11\x22\x33\x00", 4);
  std::memcpy(single_rgba.color, "\x11\x22\x33\x44", 4);
  std::memcpy(single_idx.color, "\x05\x00\x00\x00", 4);
  igColor list_idx{IG_COLOR_INDEX, 4, {}}, list_rgb{0, 3, {}}, list_rgba{IG_COLOR_ALPHA, 2, {}};
  list_idx.colors = idx;
  list_rgb.colors = rgb;
  list_rgba.colors = rgba;
  // Expected colours of NextCrayon, one past the end to see the wrap; -1
  // marks bytes an indexed destination leaves alone, -2 an index the LUT does
  // not reach (the out buffer is left as it was).
  struct Case {
    const char *what;
    igColor *color;
    int model;
    int size;
    std::vector<std::array<int, 4>> walk;
  } cases[] = {
      {"one RGB", &single_rgb, 0, 3, {{0x11, 0x22, 0x33, 255}, {0x11, 0x22, 0x33, 255}}},
      {"one RGBA", &single_rgba, 0, 4, {{0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33, 0x44}}},
      {"one index to RGB", &single_idx, 0, 1, {{85, 85, 85, 255}, {85, 85, 85, 255}}},
      {"one index to index", &single_idx, 1, 1, {{5, -1, -1, -1}}},
      {"indices to RGB", &list_idx, 0, 1,
       {{51, 51, 51, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {-2, -2, -2, -2}, {51, 51, 51, 255}}},
      {"indices to index", &list_idx, 1, 1, {{3, -1, -1, -1}, {0, -1, -1, -1}, {15, -1, -1, -1}, {200, -1, -1, -1}}},
      {"RGB to RGB", &list_rgb, 0, 3,
       {{10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}, {10, 20, 30, 255}}},
      // Nearest grey by squared distance: (20,20,20)->17 (1), (50,...)->51 (3), (80,..)->85 (5).
      {"RGB to index", &list_rgb, 1, 3, {{1, -1, -1, -1}, {3, -1, -1, -1}, {5, -1, -1, -1}, {1, -1, -1, -1}}},
      {"RGBA to RGB", &list_rgba, 0, 4, {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}}},
      {"RGBA to index", &list_rgba, 1, 4, {{0, -1, -1, -1}, {0, -1, -1, -1}}},
  };
  for (const auto &c : cases) {
    ctx->colorModel = c.model;
    KWO_DS_CRAYON cr;
    ASSERT_EQ(KWO_DSPrepareCrayons(&cr, ctx, c.color, MSG_LONGJMP, nullptr), 1) << c.what;
    EXPECT_EQ(cr.elementSize, c.size) << c.what;
    // The count of 0 for a single colour becomes a list of one, so the same walk serves both
    // forms.
    EXPECT_EQ(cr.count, c.color->count ? c.color->count : 1) << c.what;
    EXPECT_EQ(cr.destIndexed, c.model) << c.what;
    EXPECT_EQ(cr.lutCount, 16);
    // The last pointer addresses the final element itself, not the place after it.
    EXPECT_EQ(cr.last, cr.base + (cr.count - 1) * c.size);
    for (size_t i = 0; i < c.walk.size(); ++i) {
      UCHAR out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
      // The call answers 1 even for an index the LUT does not reach; only the untouched bytes show
      // it.
      ASSERT_EQ(KWO_DSNextCrayon(&cr, out), 1);
      for (int k = 0; k < 4; ++k) {
        // Both markers stand for a byte that keeps its 0xEE filling.
        const int want = c.walk[i][k] < 0 ? 0xEE : c.walk[i][k];
        EXPECT_EQ(out[k], want) << c.what << " colour " << i << " byte " << k;
      }
    }
  }
  EXPECT_EQ(KWO_DSNextCrayon(nullptr, rgb), 0);
  EXPECT_EQ(KWO_DSGetCrayonAt(nullptr, rgb, 0, 1), 0);
  EXPECT_EQ(KWO_DSPrepareCrayons(nullptr, ctx, &list_rgb, MSG_LONGJMP, nullptr), 0);
  // A list without its colours, a negative count, a record never prepared.
  KWO_DS_CRAYON cr;
  igColor no_data{0, 3, {}};
  no_data.colors = nullptr;
  EXPECT_EQ(KWO_DSPrepareCrayons(&cr, ctx, &no_data, MSG_LONGJMP, nullptr), 0);
  igColor negative{0, -2, {}};
  EXPECT_EQ(KWO_DSPrepareCrayons(&cr, ctx, &negative, MSG_LONGJMP, nullptr), 0);
  // An all-zero record stands for one never prepared. Its count of 0 cannot serve as a modulus, so
  // both readers must answer 0 before using it.
  std::memset(&cr, 0, sizeof cr);
  EXPECT_EQ(KWO_DSNextCrayon(&cr, rgb), 0);
  EXPECT_EQ(KWO_DSGetCrayonAt(&cr, rgb, 4, 0), 0);
}

TEST_F(ColorServices, CrayonAtTakesIndicesModuloTheList) {
  UCHAR rgb[] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  igColor list{0, 3, {}};
  list.colors = rgb;
  KWO_DS_CRAYON cr;
  ASSERT_EQ(KWO_DSPrepareCrayons(&cr, ctx, &list, MSG_LONGJMP, nullptr), 1);
  // {index, expected colour, colour NextCrayon gives after an advancing read}
  const int cases[][3] = {{5, 2, 0}, {0, 0, 1}, {4, 1, 2}, {-1, 2, 0}, {7, 1, 2}};
  for (const auto &c : cases) {
    UCHAR out[4];
    ASSERT_EQ(KWO_DSGetCrayonAt(&cr, out, c[0], 0), 1);
    EXPECT_EQ(out[0], rgb[3 * c[1]]) << c[0];
    EXPECT_EQ(out[3], 255);
    // Placed on element 1 by hand, so a read that moved the cursor in either direction would show.
    cr.cursor = cr.base + 3;  // a read without advance leaves the cursor
    ASSERT_EQ(KWO_DSGetCrayonAt(&cr, out, c[0], 0), 1);
    EXPECT_EQ(cr.cursor, cr.base + 3);
    ASSERT_EQ(KWO_DSGetCrayonAt(&cr, out, c[0], 1), 1);
    ASSERT_EQ(KWO_DSNextCrayon(&cr, out), 1);
    EXPECT_EQ(out[0], rgb[3 * c[2]]) << c[0];
  }
}

TEST_F(ColorServices, RgbToIndexTiesGoToTheLowerIndex) {
  g_pal.id = 1;
  g_pal.lut = planar({{0, 0, 0}, {10, 10, 10}, {20, 20, 20}, {10, 10, 10}});
  ctx->paletteId = 1;
  ctx->colorModel = 1;
  // The third colour is decided by squared distance: (200,0,0) is 180 * 180 + 400 + 400 = 33200
  // from entry 2, against 36300 from entry 1 and 40000 from entry 0.
  UCHAR rgb[] = {15, 15, 15, 10, 10, 10, 200, 0, 0};
  igColor list{0, 3, {}};
  list.colors = rgb;
  KWO_DS_CRAYON cr;
  ASSERT_EQ(KWO_DSPrepareCrayons(&cr, ctx, &list, MSG_LONGJMP, nullptr), 1);
  const int want[] = {1, 1, 2};  // 15 is as near 10 as 20: index 1; a duplicate entry loses to index 1
  for (int w : want) {
    UCHAR out[4] = {};
    KWO_DSNextCrayon(&cr, out);
    EXPECT_EQ(out[0], w);
  }
}

}  // namespace

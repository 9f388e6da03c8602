// Image services: interleave conversion between every pair of layouts with
// padded strides, separate and in place, and nearest-sample scaling, checked
// against images laid out independently from a [row][column][channel] grid.
#include <cstring>
#include <string>
#include <vector>

#include "kwo/ds_services.h"
#include "kwo_test_env.h"

namespace {

using kwo_test::jump_code;

// Filler for the bytes between the end of a line's pixels and its stride. value() does not yield
// 165 at any position of the images laid out here (at most 5 x 4 pixels, 4 channels), so a pixel
// byte written into the padding shows up in a comparison.
const UCHAR kPad = 0xA5;

// Pixel value of row y, column x, channel k: distinct for small images.
UCHAR value(int y, int x, int k) { return static_cast<UCHAR>(1 + y * 31 + x * 7 + k * 101); }

// interleave is 0 for whole pixels, 1 for one line per row and channel, 2 for one channel after
// another. stride counts bytes between stored lines, and what a line holds depends on interleave:
// a 3 x 2 image of 3 channels needs at least 9 for 0, but only 3 for 1 and 2.
struct Layout {
  int interleave;
  int stride;
};

// The image of w x h x c in a layout: pixel rows of w c bytes, or one line of
// w bytes per row and channel (line: rows outer, planar: channels outer);
// every stored line padded to its stride with kPad.
std::vector<UCHAR> lay_out(int w, int h, int c, Layout l) {
  std::vector<UCHAR> out;
  // start must be the size of out before the line was pushed. With a tight stride the loop adds
  // nothing; with w 3, c 3 and stride 12 it adds three bytes after each nine. The last line is
  // padded too, so the size is the stride times the number of lines.
  auto pad_to = [&](size_t start) {
    while (out.size() < start + static_cast<size_t>(l.stride)) out.push_back(kPad);
  };
  if (l.interleave == 0) {
    for (int y = 0; y < h; ++y) {
      const size_t start = out.size();
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < c; ++k) out.push_back(value(y, x, k));
      pad_to(start);
    }
  } else {
    // Both line layouts hold h * c lines of w bytes and differ just in which index runs slower.
    // For h 2 and c 3, line order is row 0 channels 0, 1, 2, then row 1; planar order is channel 0
    // rows 0, 1, then channel 1.
    const int outer = l.interleave == 1 ? h : c, inner = l.interleave == 1 ? c : h;
    for (int a = 0; a < outer; ++a)
      for (int b = 0; b < inner; ++b) {
        const int y = l.interleave == 1 ? a : b, k = l.interleave == 1 ? b : a;
        const size_t start = out.size();
        for (int x = 0; x < w; ++x) out.push_back(value(y, x, k));
        pad_to(start);
      }
  }
  return out;
}

// Describes a buffer without owning it, so data must outlive the description. The stride is in
// bytes whatever the element type. The conversion tests pass their layouts as arguments to
// KWO_DSPrepImage and leave the interleave field at 0; the scaling tests set the field itself.
KWO_DS_TEXTURE desc(void *data, int w, int h, int c, int stride, int interleave = 0, int type = TYP_BYTE) {
  KWO_DS_TEXTURE t;
  std::memset(&t, 0, sizeof t);
  t.data = data;
  t.width = w;
  t.height = h;
  t.channels = c;
  t.rowStride = stride;
  t.interleave = interleave;
  t.type = type;
  return t;
}

class ImageServices : public kwo_test::Session {
 protected:
  // Cleared before each test, so a code found in es comes from a call the test made.
  void SetUp() override { std::memset(&es, 0, sizeof es); }
  KWO_MSG_ERRSTATE es;
};

TEST_F(ImageServices, TwoByTwoRgbToPlanarAndBack) {
  const UCHAR pix[12] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};
  UCHAR planar[12], back[12];
  // Six bytes a row for pixels, two a line for planar: channel 0 collects a, d, g, j, then channel
  // 1 b, e, h, k. The result has no terminator, hence the explicit length 12 in the string
  // comparison.
  KWO_DS_TEXTURE s = desc(const_cast<UCHAR *>(pix), 2, 2, 3, 6), d = desc(planar, 2, 2, 3, 2);
  ASSERT_EQ(KWO_DSPrepImage(&s, &d, 0, 2, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(planar), 12), "adgjbehkcfil");
  KWO_DS_TEXTURE p = desc(planar, 2, 2, 3, 2), b = desc(back, 2, 2, 3, 6);
  ASSERT_EQ(KWO_DSPrepImage(&p, &b, 2, 0, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(std::memcmp(back, pix, 12), 0);
}

// Runs all 36 ordered pairs of six layouts, tight and padded, for each size. The sizes include a
// single pixel, a single row and an image taller than wide, where mixing up width, height and
// channels gives a different byte order.
TEST_F(ImageServices, EveryLayoutPairWithPaddedStrides) {
  const int dims[][3] = {{1, 1, 1}, {3, 2, 3}, {5, 4, 4}, {2, 3, 2}, {4, 1, 3}};
  for (const auto &dm : dims) {
    const int w = dm[0], h = dm[1], c = dm[2];
    const Layout layouts[] = {{0, w * c}, {0, w * c + 3}, {1, w}, {1, w + 2}, {2, w}, {2, w + 5}};
    for (const Layout &from : layouts)
      for (const Layout &to : layouts) {
        const std::vector<UCHAR> src = lay_out(w, h, c, from);
        const std::vector<UCHAR> want = lay_out(w, h, c, to);
        // Starting from kPad makes the comparison with want cover the padding as well as the
        // pixels: a conversion that wrote between lines would change one of these bytes.
        std::vector<UCHAR> got(want.size(), kPad);
        KWO_DS_TEXTURE s = desc(const_cast<UCHAR *>(src.data()), w, h, c, from.stride);
        KWO_DS_TEXTURE d = desc(got.data(), w, h, c, to.stride);
        const std::string what = std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(c) + " " +
                                 std::to_string(from.interleave) + "/" + std::to_string(from.stride) + " -> " +
                                 std::to_string(to.interleave) + "/" + std::to_string(to.stride);
        ASSERT_EQ(KWO_DSPrepImage(&s, &d, from.interleave, to.interleave, MSG_LONGJMP, nullptr), 1) << what;
        // Padding of the destination is never written (except by a same-layout block copy).
        if (from.interleave != to.interleave || from.stride != to.stride) {
          EXPECT_EQ(got, want) << what;
        } else {
          EXPECT_EQ(got, src) << what;
        }
        // In place, when both layouts fit the same buffer.
        if (src.size() == want.size()) {
          // Equal sizes arise here only among the three tight layouts or for a layout with itself,
          // so no padding has to move. Two descriptions share one buffer, and source bytes not yet
          // read could be overwritten unless the conversion keeps a copy.
          std::vector<UCHAR> buf = src;
          KWO_DS_TEXTURE si = desc(buf.data(), w, h, c, from.stride), di = desc(buf.data(), w, h, c, to.stride);
          ASSERT_EQ(KWO_DSPrepImage(&si, &di, from.interleave, to.interleave, MSG_LONGJMP, nullptr), 1) << what;
          EXPECT_EQ(buf, want) << "in place " << what;
        }
      }
  }
}

TEST_F(ImageServices, InPlaceLineToPlanarMatchesSeparateBuffers) {
  const int w = 3, h = 4, c = 3;
  std::vector<UCHAR> buf = lay_out(w, h, c, {1, w});
  std::vector<UCHAR> sep(buf.size());
  // The separate conversion has to run first, because the in-place call below overwrites buf, its
  // source. Here the very same description serves as source and destination, unlike the pairs in
  // the test above.
  KWO_DS_TEXTURE s = desc(buf.data(), w, h, c, w), d = desc(sep.data(), w, h, c, w);
  ASSERT_EQ(KWO_DSPrepImage(&s, &d, 1, 2, MSG_LONGJMP, nullptr), 1);
  KWO_DS_TEXTURE in = desc(buf.data(), w, h, c, w);
  ASSERT_EQ(KWO_DSPrepImage(&in, &in, 1, 2, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(buf, sep);
  EXPECT_EQ(buf, lay_out(w, h, c, {2, w}));
  // The same layout in place changes nothing.
  ASSERT_EQ(KWO_DSPrepImage(&in, &in, 2, 2, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(buf, sep);
}

TEST_F(ImageServices, PrepImageRefusesBadDescriptions) {
  UCHAR a[64], b[64];
  // The sevens are checked after the loop, to show that no refused call wrote to the destination.
  // Each case breaks one rule and keeps the rest valid: the 3-wide destination gets its full
  // stride of 9, so the width alone is the reason. A pixel row of 2 x 3 bytes needs 6, and 5 is
  // refused; a line needs 2, and 1 is refused.
  std::memset(b, 7, sizeof b);
  struct Case {
    const char *what;
    KWO_DS_TEXTURE s, d;
    int si, di;
  } cases[] = {
      {"no source data", desc(nullptr, 2, 2, 3, 6), desc(b, 2, 2, 3, 6), 0, 2},
      {"no destination data", desc(a, 2, 2, 3, 6), desc(nullptr, 2, 2, 3, 6), 0, 2},
      {"widths differ", desc(a, 2, 2, 3, 6), desc(b, 3, 2, 3, 9), 0, 0},
      {"heights differ", desc(a, 2, 2, 3, 6), desc(b, 2, 1, 3, 6), 0, 0},
      {"channels differ", desc(a, 2, 2, 3, 6), desc(b, 2, 2, 4, 8), 0, 0},
      {"pixel rows too short", desc(a, 2, 2, 3, 5), desc(b, 2, 2, 3, 2), 0, 2},
      {"lines too short", desc(a, 2, 2, 3, 6), desc(b, 2, 2, 3, 1), 0, 1},
      {"no such interleave", desc(a, 2, 2, 3, 6), desc(b, 2, 2, 3, 2), 0, 3},
      {"empty image", desc(a, 0, 2, 3, 6), desc(b, 0, 2, 3, 2), 0, 2},
  };
  for (auto &c : cases) {
    // Without this, the code left by the previous case would satisfy the check even if this call
    // reported nothing.
    std::memset(&es, 0, sizeof es);
    EXPECT_EQ(KWO_DSPrepImage(&c.s, &c.d, c.si, c.di, MSG_SUPPRESS, &es), 0) << c.what;
    EXPECT_EQ(es.code, KWO_M_INTERR) << c.what;
    EXPECT_NE(std::strstr(es.msg, "invalid parms"), nullptr) << c.what;
  }
  for (UCHAR v : b) EXPECT_EQ(v, 7);
  EXPECT_EQ(jump_code([&] { KWO_DSPrepImage(&cases[2].s, &cases[2].d, 0, 0, MSG_LONGJMP, nullptr); }),
            KWO_M_INTERR);
}

TEST_F(ImageServices, InPlaceScratchThatCannotBeHadReportsTheAllocationMessage) {
  // A description claiming far more bytes than exist: the scratch copy is
  // refused before any byte is read, with the core's allocation message.
  // (Eight channels of 2^31 - 1 lines of 2^31 - 1 bytes: more than any
  // allocator can be asked for, so no allocation is even attempted.)
  UCHAR buf[16] = {};
  // The stride covers the width of 1, so the description passes the stride rule and the call gets
  // as far as the scratch copy. The size, 8 * (2^31 - 1)^2 or about 3.7e19, does not even fit in
  // 64 bits, so a plain product would wrap to a smaller number.
  KWO_DS_TEXTURE t = desc(buf, 1, 2147483647, 8, 2147483647);
  EXPECT_EQ(KWO_DSPrepImage(&t, &t, 1, 2, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_CNTGETMEM) << es.msg;
  EXPECT_EQ(jump_code([&] { KWO_DSPrepImage(&t, &t, 2, 1, MSG_LONGJMP, nullptr); }), KWO_M_CNTGETMEM);
}

// ---- scaling ----

template <typename T>
std::vector<T> grid(int w, int h, int c) {
  // Tightly packed pixels with one T per channel. The values come from a UCHAR, so they are 0 to
  // 255 and exact in each T used here, and equality tests on floats are sound.
  std::vector<T> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k) v.push_back(static_cast<T>(value(y, x, k)));
  return v;
}

TEST_F(ImageServices, ScaleTakesNearestSourcePixels) {
  // {src w, h, channels, rect x, y, w, h, dst w, h}
  const int cases[][9] = {
      {4, 4, 3, 0, 0, 4, 4, 2, 2},  // pixels (0,0), (2,0), (0,2), (2,2)
      {3, 3, 1, 1, 1, 2, 2, 4, 4},  // enlarged: each source pixel twice each way
      {5, 3, 4, 2, 0, 3, 3, 3, 3},  // a one-to-one window
      {6, 2, 2, 0, 1, 6, 1, 4, 2},  // 1.5 columns a step, one row repeated
      {7, 5, 3, 1, 2, 5, 3, 3, 2},
  };
  for (const auto &cs : cases) {
    const int sw = cs[0], sh = cs[1], c = cs[2], rx = cs[3], ry = cs[4], rw = cs[5], rh = cs[6], dw = cs[7],
              dh = cs[8];
    const std::vector<UCHAR> src = grid<UCHAR>(sw, sh, c);
    std::vector<UCHAR> dst(static_cast<size_t>(dw * dh * c), 0);
    KWO_DS_TEXTURE s = desc(const_cast<UCHAR *>(src.data()), sw, sh, c, sw * c);
    KWO_DS_TEXTURE d = desc(dst.data(), dw, dh, c, dw * c);
    ASSERT_EQ(KWO_DSScaleImage(&s, &d, rx, ry, rw, rh), 1);
    // The step is computed in single precision and truncated, not rounded. For the 6 to 4 case sx
    // is 1.5, giving columns 0, 1, 3, 4; sy is 0.5, so both destination rows take source row 1.
    const float sx = float(rw) / float(dw), sy = float(rh) / float(dh);
    for (int i = 0; i < dh; ++i)
      for (int j = 0; j < dw; ++j)
        for (int k = 0; k < c; ++k) {
          // The column adds the offset before truncating, the row after. The sum is rounded in
          // single precision, so the two orders can differ for some steps; keep them as they are.
          const int col = int(j * sx + rx), row = ry + int(i * sy);
          EXPECT_EQ(dst[(i * dw + j) * c + k], value(row, col, k)) << sw << "x" << sh << " at " << i << "," << j;
        }
  }
  // The first case by hand.
  const std::vector<UCHAR> src = grid<UCHAR>(4, 4, 3);
  std::vector<UCHAR> dst(12);
  KWO_DS_TEXTURE s = desc(const_cast<UCHAR *>(src.data()), 4, 4, 3, 12), d = desc(dst.data(), 2, 2, 3, 6);
  ASSERT_EQ(KWO_DSScaleImage(&s, &d, 0, 0, 4, 4), 1);
  // Written out so that this check does not depend on the step formula above. A step of 2 picks
  // every second row and column; dst[3], the second pixel, must be value(0, 2, 0) = 15.
  const int picks[4][2] = {{0, 0}, {0, 2}, {2, 0}, {2, 2}};  // (row, column)
  for (int p = 0; p < 4; ++p) EXPECT_EQ(dst[3 * p], value(picks[p][0], picks[p][1], 0)) << p;
}

TEST_F(ImageServices, ScaleCopiesWholeElementsOfEachSampledType) {
  const std::vector<KWO_INT> si = grid<KWO_INT>(4, 2, 2);
  const std::vector<float> sf = grid<float>(4, 2, 2);
  std::vector<KWO_INT> di(4, -1);
  std::vector<float> df(4, -1);
  // Strides are in bytes, not elements, so they change with the type although the image stays 4
  // pixels by 2 channels. Halving both directions picks columns 0 and 2 of row 0.
  KWO_DS_TEXTURE s = desc(const_cast<KWO_INT *>(si.data()), 4, 2, 2, 16, 0, TYP_INT);
  KWO_DS_TEXTURE d = desc(di.data(), 2, 1, 2, 8, 0, TYP_INT);
  ASSERT_EQ(KWO_DSScaleImage(&s, &d, 0, 0, 4, 2), 1);
  EXPECT_EQ(di, (std::vector<KWO_INT>{value(0, 0, 0), value(0, 0, 1), value(0, 2, 0), value(0, 2, 1)}));
  s = desc(const_cast<float *>(sf.data()), 4, 2, 2, 32, 0, TYP_FLOAT);
  d = desc(df.data(), 2, 1, 2, 16, 0, TYP_FLOAT);
  // A 2 x 1 window at (1, 1) onto a 2 x 1 destination has steps of 1, so columns 1 and 2 of row 1
  // arrive unchanged.
  ASSERT_EQ(KWO_DSScaleImage(&s, &d, 1, 1, 2, 1), 1);
  auto f = [](int y, int x, int k) { return static_cast<float>(value(y, x, k)); };
  EXPECT_EQ(df, (std::vector<float>{f(1, 1, 0), f(1, 1, 1), f(1, 2, 0), f(1, 2, 1)}));
  // Other element types answer 1 without copying.
  std::vector<KWO_LONG> sl(8, 5), dl(2, -1);
  // A return of 1 therefore does not prove that pixels were written: the destination keeps its -1.
  s = desc(sl.data(), 4, 2, 1, 16, 0, TYP_LONG);
  d = desc(dl.data(), 2, 1, 1, 8, 0, TYP_LONG);
  EXPECT_EQ(KWO_DSScaleImage(&s, &d, 0, 0, 4, 2), 1);
  EXPECT_EQ(dl, (std::vector<KWO_LONG>{-1, -1}));
}

TEST_F(ImageServices, ScaleRefusesWithoutTouchingTheDestination) {
  // KWO_DSScaleImage takes no message arguments, so the 0 it returns is the only sign of refusal.
  // Several rectangles have a harmless far edge, so a test of x + width alone would pass them: x 2
  // with width -2 ends at 0, x -1 with width 2 ends at 1, and x 4 with width 0 ends exactly at the
  // source width.
  std::vector<UCHAR> src = grid<UCHAR>(4, 4, 3), dst(12, 9);
  UCHAR *sp = src.data(), *dp = dst.data();
  struct Case {
    const char *what;
    KWO_DS_TEXTURE s, d;
    int rect[4];
  } cases[] = {
      {"x + width one past the source", desc(sp, 4, 4, 3, 12), desc(dp, 2, 2, 3, 6), {1, 0, 4, 4}},
      {"y + height one past the source", desc(sp, 4, 4, 3, 12), desc(dp, 2, 2, 3, 6), {0, 1, 4, 4}},
      {"negative x", desc(sp, 4, 4, 3, 12), desc(dp, 2, 2, 3, 6), {-1, 0, 2, 2}},
      {"negative y", desc(sp, 4, 4, 3, 12), desc(dp, 2, 2, 3, 6), {0, -1, 2, 2}},
      {"empty rectangle at the edge", desc(sp, 4, 4, 3, 12), desc(dp, 2, 2, 3, 6), {4, 0, 0, 2}},
      {"negative width", desc(sp, 4, 4, 3, 12), desc(dp, 2, 2, 3, 6), {2, 0, -2, 2}},
      {"channels differ", desc(sp, 4, 4, 3, 12), desc(dp, 2, 2, 1, 2), {0, 0, 4, 4}},
      {"types differ", desc(sp, 4, 4, 3, 12), desc(dp, 2, 2, 3, 6, 0, TYP_INT), {0, 0, 4, 4}},
      {"line-interleaved source", desc(sp, 4, 4, 3, 4, 1), desc(dp, 2, 2, 3, 6), {0, 0, 4, 4}},
      {"planar destination", desc(sp, 4, 4, 3, 12), desc(dp, 2, 2, 3, 2, 2), {0, 0, 4, 4}},
      {"five channels", desc(sp, 1, 1, 5, 5), desc(dp, 1, 1, 5, 5), {0, 0, 1, 1}},
      {"no source data", desc(nullptr, 4, 4, 3, 12), desc(dp, 2, 2, 3, 6), {0, 0, 4, 4}},
      {"no destination data", desc(sp, 4, 4, 3, 12), desc(nullptr, 2, 2, 3, 6), {0, 0, 4, 4}},
      {"source rows too short", desc(sp, 4, 4, 3, 11), desc(dp, 2, 2, 3, 6), {0, 0, 4, 4}},
  };
  for (auto &c : cases) {
    EXPECT_EQ(KWO_DSScaleImage(&c.s, &c.d, c.rect[0], c.rect[1], c.rect[2], c.rect[3]), 0) << c.what;
    // Compared inside the loop so that a failure names the case that wrote.
    EXPECT_EQ(dst, std::vector<UCHAR>(12, 9)) << c.what;
  }
}

}  // namespace

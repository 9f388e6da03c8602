// Dash arrays of the metafile writer's user-styled pens.
#include <gtest/gtest.h>

#include <vector>

#include "kwo/ds_emf.h"

#include "kwo_test_env.h"

namespace {

using V = std::vector<uint32_t>;

TEST(DsEmf, StyleArrays) {
  struct Case {
    uint32_t pattern;
    int32_t factor;
    V want;
  };
  const Case cases[] = {
      {0x00FF, 1, {8, 8}},          {0xFF00, 1, {0, 8, 8, 0}},     {0x0000, 1, {0, 16}},
      {0xFFFF, 1, {16, 0}},         {0x0F0F, 1, {4, 4, 4, 4}},     {0x00FF, 3, {24, 24}},
      {0x0001, 1, {1, 15}},         {0x8000, 1, {0, 15, 1, 0}},    {0x00FF, 0, {8, 8}},
  };
  for (const Case &c : cases) EXPECT_EQ(KWO_EmfStyleArray(c.pattern, c.factor), c.want) << std::hex << c.pattern;
}

}  // namespace

namespace {

uint32_t u32_at(const UCHAR *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Without a file the metafile goes to the clipboard as "image/emf": a
// header whose size and record count describe the data, the set-up records
// and the end-of-file record last.
TEST(DsEmf, EmptyPageOnTheClipboard) {
  KWO_DS_CONTEXT ctx{};
  ctx.vectorScale = 1;
  const int32_t size[4] = {0, 0, 100, 50};
  KWO_ClipboardSetData("image/emf", nullptr, 0);
  ASSERT_EQ(KWO_EmfWritePage(&ctx, nullptr, 0, size, MSG_RET, nullptr), 1);
  int64_t n = 0;
  const UCHAR *d = KWO_ClipboardGetData("image/emf", &n);
  ASSERT_NE(d, nullptr);
  ASSERT_GT(n, 108);
  EXPECT_EQ(u32_at(d), 1u);
  EXPECT_EQ(u32_at(d + 40), 0x464D4520u);
  EXPECT_EQ(u32_at(d + 48), static_cast<uint32_t>(n)) << "total size";
  int64_t at = 0, count = 0;
  uint32_t last = 0;
  while (at + 8 <= n) {
    const uint32_t len = u32_at(d + at + 4);
    ASSERT_GE(len, 8u);
    ASSERT_EQ(len % 4, 0u);
    last = u32_at(d + at);
    at += len;
    ++count;
  }
  EXPECT_EQ(at, n);
  EXPECT_EQ(u32_at(d + 52), static_cast<uint32_t>(count)) << "record count";
  EXPECT_EQ(last, 14u) << "EOF last";
  // Frame of 100 x 50 pixels at 96 dpi (no resolution given), in 0.01 mm.
  EXPECT_EQ(static_cast<int32_t>(u32_at(d + 32)), 2645);
  EXPECT_EQ(static_cast<int32_t>(u32_at(d + 36)), 1322);
}

}  // namespace

namespace {

// A page with one image: written as a STRETCHDIBITS record, or, when no
// record can hold it, the allocation message and no page (never the image
// dropped unseen).
class DsEmfImage : public kwo_test::Session {};

TEST_F(DsEmfImage, AnImageNoRecordCanHoldFailsThePageWithTheAllocationMessage) {
  const UCHAR px[4 * 2 * 2] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
  struct {
    int32_t w, h;
    bool written;
  } const cases[] = {{2, 2, true}, {40000, 40000, false}, {2147483647, 2, false}};
  for (const auto &c : cases) {
    KWO_DS_CONTEXT ctx{};
    ctx.vectorScale = 1;
    KWO_VECTOR_IMAGE im{};
    im.pixels = px;  // the large claims are refused before a pixel is read
    im.width = c.w;
    im.height = c.h;
    im.format = 5;
    im.stride = 8;  // rows of the small image; never reached for the others
    im.channelMask = 0xFFFFFF;
    im.drawnWidth = 2;
    im.drawnHeight = 2;
    ASSERT_EQ(KWO_VectorAddHandle(&ctx, KWO_VEC_HANDLE_IMAGE, &im, 0, MSG_SUPPRESS, nullptr), 0);
    std::vector<float> f = {1797.0f, 10, 20, 0, 0, 0, 0, 1, 1792.0f, 702.0f, 1792.0f, 0};
    KWO_MSG_ERRSTATE es{};
    KWO_VARIABLE *keys = makeFeedbackKeys(&ctx, f.data(), static_cast<int32_t>(f.size()), MSG_SUPPRESS, &es);
    ASSERT_NE(keys, nullptr);
    const UCHAR before[4] = {1, 2, 3, 4};
    KWO_ClipboardSetData("image/emf", before, 4);
    const int32_t size[4] = {0, 0, 100, 50};
    const int ok = KWO_EmfWritePage(&ctx, KWO_VectorKeys(keys), KWO_VectorKeyCount(keys), size, MSG_SUPPRESS, &es);
    KWO_Deltmp(keys);
    KWO_VectorFreeHandles(&ctx);
    int64_t n = 0;
    const UCHAR *d = KWO_ClipboardGetData("image/emf", &n);
    ASSERT_NE(d, nullptr);
    if (!c.written) {
      EXPECT_EQ(ok, 0) << c.w;
      EXPECT_EQ(es.code, KWO_M_CNTGETMEM) << c.w << ": " << es.msg;
      EXPECT_EQ(n, 4) << "the clipboard keeps what it held";
      continue;
    }
    ASSERT_EQ(ok, 1) << es.msg;
    bool found = false;
    for (int64_t at = 0; at + 8 <= n; at += u32_at(d + at + 4)) {
      found = found || u32_at(d + at) == 81;  // EMR_STRETCHDIBITS
      if (u32_at(d + at + 4) < 8) break;
    }
    EXPECT_TRUE(found) << "the small image is written";
  }
}

}  // namespace

// Dash arrays of the metafile writer's user-styled pens.
#include <gtest/gtest.h>

#include <vector>

#include "kwo/ds_emf.h"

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

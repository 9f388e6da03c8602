// The GL plug-in's stroked-line rules that no picture shows exactly: when
// the stroke geometry is rebuilt (the view's third column, a change of more
// than 10 per cent in either squared axis length, the width; a translation
// never), that a style change replaces only the texture, and the pattern
// length along the stroke.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// The rules are plain functions of the plug-in's line draw, compiled here too.
#include "../../plugins/gl_render/gl_draw_lines.cpp"

namespace {

TEST(GlStrokePattern, LengthPerRepeat) {
  struct {
    uint32_t style;
    double resolution;
    float length;
  } const cases[] = {
      {0x20F0F, 26.4583, 42.0f},            // 96 dpi: 2 x 21.333, floored
      {0x00F0F, 35.27777777777778, 16.0f},  // factor 0 counts as 1, 72 dpi
      {0x30F0F, 35.27777777777778, 48.0f},
      {0x20F0F, 70.5555, 32.0f},            // coarser than a point a pixel: at least 1
      {0x10F0F, 0.0, 16.0f},                // no resolution: a pixel a point
      {0x40F0F, 13.2292, 170.0f},           // 192 dpi: 4 x 42.666, floored
  };
  for (const auto &c : cases) EXPECT_EQ(pattern_length(c.style, c.resolution), c.length) << std::hex << c.style;
}

// A view product whose x axis has squared length sx (y stays 1).
std::vector<double> view(double sx, double third = 0.5, double shift = 0) {
  std::vector<double> C(16, 0.0);
  C[0] = std::sqrt(sx);
  C[5] = 1;
  C[8] = 0.25, C[9] = 0.125, C[10] = third, C[11] = 0;
  C[12] = shift;
  C[15] = 1;
  return C;
}

struct Built {
  KWO_DS_CONTEXT ctx{};
  KWO_DS_POLYLINE_CACHE cache{};
  Built() {
    ctx.lineWidth = 4;
    note_changes(&ctx, &cache, view(1).data());
    cache.stroke_dirty = 0;  // as a build leaves it
  }
  // Whether a draw in this view marks the geometry stale (then rebuilt).
  bool rebuilds(const std::vector<double> &C) {
    note_changes(&ctx, &cache, C.data());
    const bool dirty = cache.stroke_dirty != 0;
    cache.stroke_dirty = 0;
    return dirty;
  }
};

TEST(GlStrokeRebuild, ScaleOfTheAxes) {
  Built b;
  EXPECT_FALSE(b.rebuilds(view(1.11)));  // |1 - 1/1.11| = 0.099
  EXPECT_FALSE(b.rebuilds(view(1)));     // measured against the build, not the last draw
  EXPECT_TRUE(b.rebuilds(view(1.12)));
  EXPECT_FALSE(b.rebuilds(view(1.12 * 1.05)));
  EXPECT_TRUE(b.rebuilds(view(1)));      // back by 12 per cent
  EXPECT_FALSE(b.rebuilds(view(0.91)));  // |1 - 1/0.91| = 0.0989
  EXPECT_TRUE(b.rebuilds(view(0.90)));   // |1 - 1/0.9| = 0.111
  EXPECT_DOUBLE_EQ(b.cache.stroke_scale[0], 0.9);
  EXPECT_EQ(b.cache.stroke_scale[1], 1.0);
}

TEST(GlStrokeRebuild, ViewWidthAndTranslation) {
  Built b;
  EXPECT_FALSE(b.rebuilds(view(1, 0.5, 40)));  // a pan keeps the geometry
  EXPECT_TRUE(b.rebuilds(view(1, 0.75)));      // the third column moved
  EXPECT_FALSE(b.rebuilds(view(1, 0.75)));
  b.ctx.lineWidth = 5;
  EXPECT_TRUE(b.rebuilds(view(1, 0.75)));
  EXPECT_EQ(b.cache.stroke_thickness, 5.0f);
  EXPECT_FALSE(b.rebuilds(view(1, 0.75)));
}

TEST(GlStrokeRebuild, NaNAlwaysCountsAsAChange) {
  Built b;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(b.rebuilds(view(1, nan)));
  EXPECT_TRUE(b.rebuilds(view(1, nan)));
  EXPECT_TRUE(b.rebuilds(view(nan)));
  EXPECT_TRUE(b.rebuilds(view(0)));  // a vanished axis
}

int g_textures_destroyed = 0;
void count_destroy(KWO_DS_CONTEXT *, KWO_DS_TEXTURE *, int, KWO_MSG_ERRSTATE *) { ++g_textures_destroyed; }

TEST(GlStrokeRebuild, StyleAloneReplacesTheTexture) {
  Built b;
  DIST table{};
  table.DestroyTexture = count_destroy;
  b.ctx.dist = &table;
  b.ctx.lineStyle = 0x10F0F;
  KWO_DS_TEXTURE texture{};
  b.cache.stroke_texture = &texture;
  b.cache.stroke_style = 0x10F0F;
  g_textures_destroyed = 0;
  note_style(&b.ctx, &b.cache, MSG_RET, nullptr);
  EXPECT_EQ(g_textures_destroyed, 0);
  EXPECT_EQ(b.cache.stroke_texture, &texture);
  b.ctx.lineStyle = 0x1FFFF;
  note_style(&b.ctx, &b.cache, MSG_RET, nullptr);
  EXPECT_EQ(g_textures_destroyed, 1);
  EXPECT_EQ(b.cache.stroke_texture, nullptr);
  EXPECT_EQ(b.cache.stroke_style, 0x1FFFFu);
  EXPECT_FALSE(b.rebuilds(view(1)));  // the geometry stays
}

}  // namespace

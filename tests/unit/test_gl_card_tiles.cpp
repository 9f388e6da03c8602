// The plug-in's pyramid substitutes on a hand-made pyramid of 8 x 8 tiles
// over 64 x 64 pixels: the quarter of a coarser tile, the last-column rule,
// finer blocks decided by their lower-left tile; and which tiles keep a copy.
#include <gtest/gtest.h>

#include <deque>

#include "gl_card.h"

namespace {

struct Pyramid {
  KWO_DS_IMAGE_CACHE c{};
  KWO_DS_TILE_LEVEL levels[4]{};
  std::deque<KWO_DS_TILE> tiles;
  Pyramid() {
    c.width = c.height = 64;
    c.tile_width = c.tile_height = 8;
    c.tiling = 1;
    c.level_count = 4;
    c.levels = levels;
    for (int l = 0; l < 4; ++l) levels[l].across = levels[l].down = 8 >> l;
  }
  // A tile at column col, row row of level l; loaded gives it a texture.
  KWO_DS_TILE &add(int l, int col, int row, bool loaded) {
    tiles.emplace_back();
    KWO_DS_TILE &t = tiles.back();
    t.level = l;
    t.x = col * 8;
    t.y = row * 8;
    t.content_width = t.content_height = 8;
    t.texture_width = t.texture_height = 8;
    t.texture = loaded ? static_cast<uint32_t>(tiles.size()) : 0;
    const float tc[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::copy(&tc[0][0], &tc[0][0] + 8, &t.tex_coords[0][0]);
    KWO_DS_TILE *&head = levels[l].head;
    if (!head) {
      t.ring_next = &t;
      head = &t;
    } else {
      t.ring_next = head->ring_next;
      head->ring_next = &t;
    }
    return t;
  }
};

TEST(GlCardTiles, CoarserTileGivesItsQuarter) {
  Pyramid p;
  const KWO_DS_TILE &parent = p.add(2, 0, 1, true);
  float st[4][2];
  // level 1, column 1, row 2: the right half, lower half of its parent
  EXPECT_EQ(gl_card_find_coarser_tile(&p.c, 1, 8, 16, st), &parent);
  EXPECT_FLOAT_EQ(st[0][0], 0.5f);
  EXPECT_FLOAT_EQ(st[1][0], 1.0f);
  EXPECT_FLOAT_EQ(st[0][1], 0.0f);
  EXPECT_FLOAT_EQ(st[2][1], 0.5f);
  // level 0, column 7, row 0 lies under level-2 column 1, row 0 and the
  // level-3 tile, neither loaded
  EXPECT_EQ(gl_card_find_coarser_tile(&p.c, 0, 56, 0, st), nullptr);
  // level 0, column 3, row 7 lies under the loaded parent: its upper-right eighth
  EXPECT_EQ(gl_card_find_coarser_tile(&p.c, 0, 24, 56, st), &parent);
  EXPECT_FLOAT_EQ(st[0][0], 0.75f);
  EXPECT_FLOAT_EQ(st[0][1], 0.75f);
  // nothing coarser loaded at all
  Pyramid q;
  EXPECT_EQ(gl_card_find_coarser_tile(&q.c, 0, 0, 0, st), nullptr);
}

TEST(GlCardTiles, CoarserTileTwoLevelsUp) {
  Pyramid p;
  const KWO_DS_TILE &parent = p.add(2, 1, 0, true);
  float st[4][2];
  // level 0, column 6, row 1: within the level-2 tile at column 1, row 0,
  // an eighth of it in each direction, starting at s 0.5, t 0.25
  EXPECT_EQ(gl_card_find_coarser_tile(&p.c, 0, 48, 8, st), &parent);
  EXPECT_FLOAT_EQ(st[0][0], 0.5f);
  EXPECT_FLOAT_EQ(st[1][0], 0.75f);
  EXPECT_FLOAT_EQ(st[0][1], 0.25f);
  EXPECT_FLOAT_EQ(st[3][1], 0.5f);
}

// 200 x 120 pixels in 64 x 64 tiles with borders of 2 (steps of 60): level 1
// (100 x 60) has a short last column (data 60..99 in a 64-texel texture).
// Level 0's last column (x 180..199, on the image's edge) takes the right
// half of it from texel 32 on: a whole step from the parent's own border.
TEST(GlCardTiles, CoarserLastColumnKeepsItsTexels) {
  KWO_DS_IMAGE_CACHE c{};
  KWO_DS_TILE_LEVEL levels[2]{};
  c.width = 200;
  c.height = 120;
  c.tile_width = c.tile_height = 64;
  c.border = 2;
  c.tiling = 1;
  c.level_count = 2;
  c.levels = levels;
  levels[0].across = 4;
  levels[0].down = 2;
  levels[1].across = 2;
  levels[1].down = 1;
  KWO_DS_TILE parent{};
  parent.level = 1;
  parent.x = 60;
  parent.content_width = 40;
  parent.content_height = 60;
  parent.texture_width = parent.texture_height = 64;
  parent.border_left = 2;
  parent.texture = 7;
  const float tc[4][2] = {{2 / 64.0f, 0}, {42 / 64.0f, 0}, {42 / 64.0f, 60 / 64.0f}, {2 / 64.0f, 60 / 64.0f}};
  std::copy(&tc[0][0], &tc[0][0] + 8, &parent.tex_coords[0][0]);
  parent.ring_next = &parent;
  levels[1].head = &parent;
  float st[4][2];
  // level 0, column 3 (last), row 1 (last): the upper right of the parent
  ASSERT_EQ(gl_card_find_coarser_tile(&c, 0, 180, 60, st), &parent);
  EXPECT_FLOAT_EQ(st[0][0], 32 / 64.0f);
  EXPECT_FLOAT_EQ(st[1][0], 42 / 64.0f);
  EXPECT_FLOAT_EQ(st[0][1], 30 / 64.0f);
  EXPECT_FLOAT_EQ(st[2][1], 60 / 64.0f);
  // column 2 (x 120..179): texels 2 + 60..89, a full step of the parent
  ASSERT_EQ(gl_card_find_coarser_tile(&c, 0, 120, 0, st), &parent);
  EXPECT_FLOAT_EQ(st[0][0], 2 / 64.0f);
  EXPECT_FLOAT_EQ(st[1][0], 32 / 64.0f);
}

TEST(GlCardTiles, FinerBlocksDecidedByTheirLowerLeftTile) {
  Pyramid p;
  const KWO_DS_TILE *out[16] = {};
  int32_t level = -1;
  // level 2, column 0, row 0: one level finer, all but the lower-left loaded
  p.add(1, 1, 0, true);
  p.add(1, 0, 1, true);
  p.add(1, 1, 1, true);
  EXPECT_EQ(gl_card_find_finer_tiles(&p.c, 2, 0, 0, out, &level), 0);
  // two levels finer, the lower-left tile of the 4 x 4 block loaded
  p.add(0, 0, 0, true);
  EXPECT_EQ(gl_card_find_finer_tiles(&p.c, 2, 0, 0, out, &level), 16);
  EXPECT_EQ(level, 0);
  EXPECT_NE(out[0], nullptr);
  EXPECT_EQ(out[1], nullptr);
  // once the lower-left tile one level finer arrives, that level is used
  p.add(1, 0, 0, true);
  EXPECT_EQ(gl_card_find_finer_tiles(&p.c, 2, 0, 0, out, &level), 4);
  EXPECT_EQ(level, 1);
  for (int k = 0; k < 4; ++k) EXPECT_NE(out[k], nullptr) << k;
  // level 0 has nothing finer
  EXPECT_EQ(gl_card_find_finer_tiles(&p.c, 0, 0, 0, out, &level), 0);
}

TEST(GlCardTiles, OnlyProcessorShadingKeepsCopies) {
  KwoGLCard card{};
  card.glsl = card.fbo = true;
  EXPECT_FALSE(gl_card_tile_keeps_copy(&card, 0, true, false));
  EXPECT_FALSE(gl_card_tile_keeps_copy(&card, 5, false, false));
  EXPECT_FALSE(gl_card_tile_keeps_copy(&card, 5, false, true));
  EXPECT_TRUE(gl_card_tile_keeps_copy(&card, 5, true, false));
  card.fbo = false;
  EXPECT_TRUE(gl_card_tile_keeps_copy(&card, 5, false, true));
  EXPECT_FALSE(gl_card_tile_keeps_copy(&card, 5, false, false));
  card.glsl = false;
  EXPECT_TRUE(gl_card_tile_keeps_copy(&card, 5, false, false));
}

}  // namespace

// Coordinates under the context's fallback texture: the tile's own, the
// right corners' s and the upper corners' t divided by the whole number of
// texture sizes in the image's tile size when the two differ; a texture
// larger than the tile (quotient 0) or an unsized tile keeps them.
TEST(GlCardTiles, FallbackCoordinates) {
  struct {
    int32_t tile_w, tile_h, tex_w, tex_h;
    float s_right, t_upper;
  } const cases[] = {
      {8, 8, 8, 8, 1.0f, 1.0f},     // same size: unchanged
      {16, 8, 8, 8, 0.5f, 1.0f},    // two texture widths in a tile
      {8, 32, 8, 8, 1.0f, 0.25f},   // four heights
      {24, 24, 16, 16, 1.0f, 1.0f}, // 24 / 16 is 1
      {8, 8, 16, 16, 1.0f, 1.0f},   // wider texture: quotient 0, no division
      {8, 8, 0, 0, 1.0f, 1.0f},     // no texture size yet
  };
  for (const auto &k : cases) {
    Pyramid p;
    p.c.tile_width = k.tile_w;
    p.c.tile_height = k.tile_h;
    KWO_DS_TILE &t = p.add(1, 0, 0, false);
    t.texture_width = k.tex_w;
    t.texture_height = k.tex_h;
    float st[4][2];
    gl_card_fallback_coords(&p.c, &t, st);
    const float want[4][2] = {{0, 0}, {k.s_right, 0}, {k.s_right, k.t_upper}, {0, k.t_upper}};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_FLOAT_EQ(st[i][j], want[i][j]) << k.tile_w << "x" << k.tile_h << " " << i;
  }
}

// The fallback texture is applied through the context's SetTexture only for
// a level above 0 and only when the context holds one; the context's bound
// texture stays what it was.
struct Applied {
  static KWO_DS_CONTEXT *ctx;
  static KWO_DS_TEXTURE *tex;
  static int calls;
  static void set_texture(KWO_DS_CONTEXT *c, KWO_DS_TEXTURE *t, const void *) {
    ctx = c, tex = t, ++calls;
    c->currentTexture = t;  // as the renderer's own slot records it
  }
};
KWO_DS_CONTEXT *Applied::ctx = nullptr;
KWO_DS_TEXTURE *Applied::tex = nullptr;
int Applied::calls = 0;

TEST(GlCardTiles, FallbackTextureAboveLevelZeroOnly) {
  Pyramid p;
  p.c.tile_width = 16;  // two texture widths: s of the right corners halved
  KWO_DS_TILE &t = p.add(1, 0, 0, false);
  DIST dist{};
  dist.SetTexture = Applied::set_texture;
  KWO_DS_CONTEXT ctx{};
  ctx.dist = &dist;
  alignas(8) unsigned char fallback[64] = {};
  float st[4][2] = {};
  EXPECT_FALSE(gl_card_fallback_texture(&ctx, &p.c, 1, &t, st));  // none held
  ctx.spare = fallback;
  EXPECT_FALSE(gl_card_fallback_texture(&ctx, &p.c, 0, &t, st));  // level 0
  EXPECT_EQ(Applied::calls, 0);
  EXPECT_TRUE(gl_card_fallback_texture(&ctx, &p.c, 1, &t, st));
  EXPECT_EQ(Applied::calls, 1);
  EXPECT_EQ(Applied::ctx, &ctx);
  EXPECT_EQ(static_cast<void *>(Applied::tex), static_cast<void *>(fallback));
  EXPECT_EQ(ctx.currentTexture, nullptr);
  EXPECT_FLOAT_EQ(st[1][0], 0.5f);
  EXPECT_FLOAT_EQ(st[2][1], 1.0f);
  dist.SetTexture = nullptr;
  EXPECT_FALSE(gl_card_fallback_texture(&ctx, &p.c, 1, &t, st));  // no slot to apply it
}

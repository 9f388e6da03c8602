// The renderer's tiled pyramids on a real OSMesa context: level and tile
// arithmetic, the region checks, tile records and texture sizes, the byte
// budget with pinned tiles, and the required-tiles query after loading.
#include <vector>

#include "kwo/ds_image.h"
#include "swr_test_context.h"

namespace {

// Builds byte pyramids with three channels and reaches their tiles through the renderer's calls or
// by walking the cache's own lists. Regions given to the calls include the border pixels, while a
// tile record's x and y are its content origin without them.
class Tiles : public swr_test::Renderer {
 protected:
  // The world rectangle is 0 to w by 0 to h, one world unit per image pixel, so tile corners
  // compare directly with pixel positions. The caller destroys the returned cache.
  KWO_DS_IMAGE_CACHE *pyramid(int32_t w, int32_t h, int32_t tile, int32_t border) {
    KWO_DS_IMAGE d{};
    d.width = w;
    d.height = h;
    d.channels = 3;
    d.tile_width = d.tile_height = tile;
    d.border = border;
    d.type = TYP_BYTE;
    KWO_DS_IMAGE_CACHE_ARGS a{};
    a.tiled = 1;
    a.channel_mask = 0xFFFFFF;
    const double world[6] = {0, 0, 0, double(w), double(h), 0};
    return static_cast<KWO_DS_IMAGE_CACHE *>(t->CreateImageCache(ctx, &d, world, &a, MSG_SUPPRESS, nullptr));
  }
  // An accepted region gets a tile record even though no pixels are given; a refused one answers 0
  // with the reason in code. The error state is zeroed for each call, so code cannot carry over
  // from an earlier refusal.
  int marked(KWO_DS_IMAGE_CACHE *c, int32_t x, int32_t y, int32_t w, int32_t h, int32_t level, int *code) {
    KWO_MSG_ERRSTATE es{};
    const KWO_DS_TILE_REQUEST g{x, y, w, h, level};
    const int r = t->TileDataLoaded(ctx, c, &g, MSG_SUPPRESS, &es);
    *code = es.code;
    return r;
  }
  // Matches the exact content origin, not any pixel inside the tile; null when the level holds no
  // such record.
  static KWO_DS_TILE *tile_at(KWO_DS_IMAGE_CACHE *c, int32_t level, int32_t x, int32_t y) {
    for (KWO_DS_TILE *p = c->levels[level].head; p; p = p->ring_next)
      if (p->x == x && p->y == y) return p;
    return nullptr;
  }
  // Loads a constant-valued level-0 region whose image has exactly the region's size. A megabytes
  // of 0 sets no budget, and a non-zero pin keeps the tile from being evicted by later loads.
  int load(KWO_DS_IMAGE_CACHE *c, int32_t x, int32_t y, int32_t w, int32_t h, int32_t megabytes, int32_t pin) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3, 77);
    KWO_DS_IMAGE im{};
    im.data = px.data();
    im.width = w;
    im.height = h;
    im.channels = 3;
    im.stride = w * 3;
    im.type = TYP_BYTE;
    KWO_DS_TILE_LOAD a{};
    a.image = &im;
    a.region = {x, y, w, h, 0};
    a.no_free = pin;
    a.cache_megabytes = megabytes;
    KWO_MSG_ERRSTATE es{};
    return t->DrawTiles(ctx, c, &a, MSG_SUPPRESS, &es);
  }
  int present(KWO_DS_IMAGE_CACHE *c, int32_t x, int32_t y, int32_t w, int32_t h) {
    const KWO_DS_TILE_REQUEST g{x, y, w, h, 0};
    return t->TileDataLoadedNoContext(ctx, c, &g, MSG_SUPPRESS, nullptr);
  }
};

TEST_F(Tiles, LevelsAndGrid) {
  KWO_DS_IMAGE_CACHE *c = pyramid(10000, 6000, 1024, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->tiling, 1);
  // With a border of 1, a 1024 tile carries 1022 content pixels. Halving ends at 625 x 375, the
  // first level that fits into one tile; 1250 still needs two.
  EXPECT_EQ(c->level_count, 5);  // 10000, 5000, 2500, 1250, 625 wide
  EXPECT_EQ(c->levels[0].across, 10);
  EXPECT_EQ(c->levels[0].down, 6);
  EXPECT_EQ(c->levels[4].across, 1);
  EXPECT_EQ(c->levels[0].head, nullptr);  // no tile before one is asked for
  t->DestroyImageCache(ctx, c, MSG_SUPPRESS, nullptr);
}

TEST_F(Tiles, RegionChecks) {
  KWO_DS_IMAGE_CACHE *c = pyramid(10000, 6000, 1024, 1);
  ASSERT_NE(c, nullptr);
  int code = 0;
  // A corner tile has neighbours on two sides only, so its region is 1022 + 1 = 1023 pixels each
  // way.
  EXPECT_EQ(marked(c, 0, 0, 1023, 1023, 0, &code), 1);
  // The second column's content starts at 1022. With a border pixel on both sides its region
  // starts at 1021 and is 1022 + 2 = 1024 wide; a start one pixel later matches no tile.
  EXPECT_EQ(marked(c, 1021, 0, 1024, 1023, 0, &code), 1);
  EXPECT_EQ(marked(c, 1022, 0, 1024, 1023, 0, &code), 0);
  EXPECT_EQ(code, KWO_M_GR2_IMAGETILELOC);
  EXPECT_EQ(marked(c, 0, 0, 1024, 1023, 0, &code), 0);
  EXPECT_EQ(code, KWO_M_GR2_IMAGETILEDIMS);
  // The pyramid has levels 0 to 4, so 5 is the first one out of range.
  EXPECT_EQ(marked(c, 0, 0, 1023, 1023, 5, &code), 0);
  EXPECT_EQ(code, KWO_M_GR2_IMAGETILELEVEL);
  EXPECT_EQ(marked(c, -1, 0, 1023, 1023, 0, &code), 0);
  EXPECT_EQ(code, KWO_M_GR2_IMAGETILEPOS);
  EXPECT_EQ(marked(c, 0, 0, 0, 1023, 0, &code), 0);
  EXPECT_EQ(code, KWO_M_GR2_IMAGETILESIZE);
  // Two columns from the left edge take 1022 + 1022 + 1 = 2045 pixels: aligned to the tiles, but
  // more than one of them.
  EXPECT_EQ(marked(c, 0, 0, 2045, 1023, 0, &code), 0);
  EXPECT_EQ(code, KWO_M_GR2_IMAGENOMULTITILES);
  // The last column: content 10000 - 9 x 1022, texture the next power of two.
  EXPECT_EQ(marked(c, 9 * 1022 - 1, 0, 10000 - 9 * 1022 + 1, 1023, 0, &code), 1);
  // The content origin is 9198, one more than the region's x of 9197, which includes the left
  // border.
  const KWO_DS_TILE *last = tile_at(c, 0, 9 * 1022, 0);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->content_width, 802);
  EXPECT_EQ(last->texture_width, 1024);
  EXPECT_EQ(last->border_left, 1);
  EXPECT_EQ(last->border_right, 0);
  EXPECT_FLOAT_EQ(last->corners[1][0], 10000.0f);
  // The left border pixel and 802 content pixels fill 803 of the 1024 texels; the image ends here,
  // so there is no right border.
  EXPECT_FLOAT_EQ(last->tex_coords[1][0], 803.0f / 1024.0f);
  // Marked but holding neither texture nor copy: not present.
  EXPECT_EQ(present(c, 0, 0, 1023, 1023), 0);
  t->DestroyImageCache(ctx, c, MSG_SUPPRESS, nullptr);
}

TEST_F(Tiles, BudgetEvictsUnpinned) {
  KWO_DS_IMAGE_CACHE *c = pyramid(1024, 512, 512, 0);
  ASSERT_NE(c, nullptr);
  // 512 x 512 RGB textures of 768 KB each in a 1 MB budget.
  ASSERT_EQ(load(c, 0, 0, 512, 512, 1, 0), 1);
  EXPECT_EQ(present(c, 0, 0, 512, 512), 1);
  // Both tiles together need 1536 KB against 1024 KB, so the earlier one goes and the one just
  // loaded stays.
  ASSERT_EQ(load(c, 512, 0, 512, 512, 1, 0), 1);
  EXPECT_EQ(present(c, 0, 0, 512, 512), 0);
  EXPECT_EQ(present(c, 512, 0, 512, 512), 1);
  // Pinned: both stay above the budget.
  const int32_t all[4] = {0, 0, 0, 0};
  ASSERT_EQ(t->FreeTiles(ctx, c, all, 0, 1, MSG_SUPPRESS, nullptr), 1);
  ASSERT_EQ(load(c, 0, 0, 512, 512, 1, 1), 1);
  // The first tile is pinned and the second is the one being loaded, so neither can go and the
  // load still succeeds at 1536 KB.
  ASSERT_EQ(load(c, 512, 0, 512, 512, 1, 0), 1);
  EXPECT_EQ(present(c, 0, 0, 512, 512), 1);
  EXPECT_EQ(present(c, 512, 0, 512, 512), 1);
  // No budget: nothing evicted.
  ASSERT_EQ(t->FreeTiles(ctx, c, all, 0, 1, MSG_SUPPRESS, nullptr), 1);
  ASSERT_EQ(load(c, 0, 0, 512, 512, 0, 0), 1);
  ASSERT_EQ(load(c, 512, 0, 512, 512, 0, 0), 1);
  EXPECT_EQ(present(c, 0, 0, 512, 512) + present(c, 512, 0, 512, 512), 2);
  t->DestroyImageCache(ctx, c, MSG_SUPPRESS, nullptr);
}

TEST_F(Tiles, QueryAfterLoading) {
  KWO_DS_IMAGE_CACHE *c = pyramid(1024, 512, 512, 0);
  ASSERT_NE(c, nullptr);
  static const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // An orthographic view of the whole image: x 0..1024, y 0..512.
  const double proj[16] = {2.0 / 1024, 0, 0, 0, 0, 2.0 / 512, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
  KWO_DS_TILE_VIEW v{};
  v.model_matrix = kIdentity;
  v.projection_matrix = proj;
  v.viewport[2] = 1024;
  v.viewport[3] = 512;
  v.world_rect[3] = 1024;
  v.world_rect[4] = 512;
  KWO_DS_TILE_QUERY q{};
  q.level = 0;
  int32_t n = -1;
  // Without all_visible the query lists just the visible tiles that still have to be loaded, here
  // both. The list belongs to the caller.
  auto *list = static_cast<KWO_DS_TILE_REQUEST *>(t->QueryRequiredTiles(ctx, c, &n, &v, &q, MSG_SUPPRESS, nullptr));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(n, 2);
  KWO_MemFree(list);
  ASSERT_EQ(load(c, 0, 0, 512, 512, 0, 0), 1);
  ASSERT_EQ(load(c, 512, 0, 512, 512, 0, 0), 1);
  // n still holds 2 from the first query, so the 0 checked below has to be written by a call that
  // returns no list.
  EXPECT_EQ(t->QueryRequiredTiles(ctx, c, &n, &v, &q, MSG_SUPPRESS, nullptr), nullptr);
  EXPECT_EQ(n, 0);
  q.all_visible = 1;
  list = static_cast<KWO_DS_TILE_REQUEST *>(t->QueryRequiredTiles(ctx, c, &n, &v, &q, MSG_SUPPRESS, nullptr));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(n, 2);
  KWO_MemFree(list);
  t->DestroyImageCache(ctx, c, MSG_SUPPRESS, nullptr);
}

TEST_F(Tiles, PruneKeepsTheVisibleLevel) {
  KWO_DS_IMAGE_CACHE *c = pyramid(1024, 512, 512, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(load(c, 0, 0, 512, 512, 0, 0), 1);
  ASSERT_EQ(load(c, 512, 0, 512, 512, 0, 0), 1);
  int code = 0;
  // Level 1 is 512 x 256 and fits one tile; its record gives the pruning something to remove
  // outside the queried level.
  ASSERT_EQ(marked(c, 0, 0, 512, 256, 1, &code), 1);  // a level-1 record
  static const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // A view of x 0 to 500 only (a tile touching the edge would count).
  const double proj[16] = {2.0 / 500, 0, 0, 0, 0, 2.0 / 512, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
  KWO_DS_TILE_VIEW v{};
  v.model_matrix = kIdentity;
  v.projection_matrix = proj;
  v.viewport[2] = 500;
  v.viewport[3] = 512;
  v.world_rect[3] = 1024;
  v.world_rect[4] = 512;
  KWO_DS_TILE_QUERY q{};
  q.level = 0;
  // Called for its effect on the cache: the checks below read the tile lists it leaves behind.
  t->GetVisibleTiles(ctx, c, &v, &q, MSG_SUPPRESS, nullptr);
  const KWO_DS_TILE *left = tile_at(c, 0, 0, 0);
  ASSERT_NE(left, nullptr);
  // The visible tile keeps its record but is marked stale and no longer counts as loaded.
  EXPECT_EQ(left->stale, 1);
  EXPECT_EQ(left->loaded, 0);
  EXPECT_EQ(tile_at(c, 0, 512, 0), nullptr);  // invisible: freed
  EXPECT_EQ(c->levels[1].head, nullptr);      // other levels: freed
  t->DestroyImageCache(ctx, c, MSG_SUPPRESS, nullptr);
}

}  // namespace

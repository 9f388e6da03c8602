// The renderer's texture and image-cache slots on a real OSMesa context:
// piece layouts of textures, row flips and channel masks, the tile layouts
// of image caches, pixels of an image drawn 1:1, new data loaded in place,
// and who owns a handed-over copy.
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/ds_image.h"
#include "kwo/ds_polygon.h"
#include "swr_test_context.h"
#include "swrender/swr_image.h"

namespace {

// Fixture for texture and image-cache calls. The helpers build descriptors over memory the test
// supplies. Each test passes them to the slots in t, reads the resulting records directly, and
// destroys them with the same ctx before its memory goes away.
class SwrImage : public swr_test::Renderer {
 protected:
  // The texture size limit is set without a context, so a limit lowered by one test would carry
  // over to the next. GoogleTest runs TearDown after a failed ASSERT too, which makes this the
  // place to hand back 0.
  void TearDown() override {
    swr_set_max_texture_size(0);
    swr_test::Renderer::TearDown();
  }
  // Wraps data without copying it, so the block must outlive every use of the descriptor. Rows are
  // taken as tightly packed bytes.
  static KWO_DS_IMAGE image(void *data, int w, int h, int ch, int interleave = 0) {
    KWO_DS_IMAGE im{};
    im.data = data;
    im.width = w;
    im.height = h;
    im.channels = ch;
    im.interleave = interleave;
    // With interleave 0 a row holds all channels of its pixels; otherwise a row holds a single
    // channel. An 11-pixel RGB row has a stride of 33 in the first case and 11 in the others.
    im.stride = interleave == 0 ? w * ch : w;
    im.type = TYP_BYTE;
    im.tile_width = im.tile_height = 1024;
    return im;
  }
  static KWO_DS_TEXTURE texdesc(void *data, int w, int h, int ch) {
    KWO_DS_TEXTURE d{};
    d.data = data;
    d.width = w;
    d.height = h;
    d.channels = ch;
    d.rowStride = w * ch;
    d.type = TYP_BYTE;
    return d;
  }
  const KWO_DS_IMAGE_CACHE *cache_of(void *c) { return static_cast<const KWO_DS_IMAGE_CACHE *>(c); }
};

TEST_F(SwrImage, TexturePieceLayouts) {
  // Inputs are image size, tiling mode and size limit; the rest is the expected grid, piece size
  // and level count. Piece sides are powers of two: 3000 x 500 fits one 4096 x 512 piece when the
  // limit allows it. At a limit of 2048 it takes three pieces 1024 wide. A width of 3070 needs
  // four although 3 * 1024 is 3072, so a piece does not add a full 1024 new columns. With tiling 0
  // there is one piece, held to the limit: 5000 columns give 2048.
  struct Case {
    int w, h, tiling, m;
    int px, py, pw, ph, levels;
  } cases[] = {
      {3000, 500, 2, 4096, 1, 1, 4096, 512, 1}, {3000, 500, 2, 2048, 3, 1, 1024, 512, 1},
      {3070, 500, 2, 2048, 4, 1, 1024, 512, 1}, {3000, 500, 1, 2048, 3, 1, 1024, 512, 5},
      {600, 400, 0, 2048, 1, 1, 1024, 512, 1},  {5000, 40, 0, 2048, 1, 1, 2048, 64, 1},
  };
  std::vector<unsigned char> pixels(3070 * 500);
  for (const Case &c : cases) {
    swr_set_max_texture_size(c.m);
    KWO_DS_TEXTURE d = texdesc(pixels.data(), c.w, c.h, 1);
    if (c.w * c.h > static_cast<int>(pixels.size())) pixels.resize(static_cast<size_t>(c.w) * c.h);
    // A resize may move the vector's storage, so the pointer is taken again after it. The largest
    // case, 3070 x 500, already fits the initial size.
    d.data = pixels.data();
    int32_t owns = 0;
    // The first three values are the row flip, the tiling mode and the channel mask.
    KWO_DS_TEXTURE_ARGS a{0, c.tiling, 0xFFFFFF, 2};
    KWO_DS_TEXTURE *tex = t->CreateTexture(ctx, &d, &owns, &a, MSG_RET, nullptr);
    ASSERT_NE(tex, nullptr);
    const auto *r = reinterpret_cast<const KWO_DS_RTEXTURE *>(tex);
    int16_t nx = 0, ny = 0;
    t->GetTileGrid(tex, &nx, &ny);
    EXPECT_EQ(nx, c.px) << c.w;
    EXPECT_EQ(ny, c.py) << c.w;
    EXPECT_EQ(r->piece_width, c.pw) << c.w;
    EXPECT_EQ(r->piece_height, c.ph) << c.w;
    EXPECT_EQ(r->levels, c.levels) << c.w;
    EXPECT_EQ(owns, 0) << "pixel-interleaved data stay the caller's";
    t->DestroyTexture(ctx, tex, MSG_RET, nullptr);
  }
  // Starting from 0 shows that the call really writes a 1 x 1 grid for a null texture.
  int16_t nx = 0, ny = 0;
  t->GetTileGrid(nullptr, &nx, &ny);
  EXPECT_EQ(nx, 1);
  EXPECT_EQ(ny, 1);
}

TEST_F(SwrImage, FlipCopiesAndMirrorsRowsLeavingTheCallersPixels) {
  unsigned char rows[3 * 2] = {1, 2, 3, 4, 5, 6};  // three rows of 2 grey pixels
  KWO_DS_TEXTURE d = texdesc(rows, 2, 3, 1);
  // The flag works in both directions. Going in as 0 it says the pixels are only borrowed, so the
  // mirrored rows need a block of their own; coming back as 1 it reports that such a block was
  // made.
  int32_t owns = 0;
  KWO_DS_TEXTURE_ARGS a{1, 0, 0xFFFFFF, 2};
  KWO_DS_TEXTURE *tex = t->CreateTexture(ctx, &d, &owns, &a, MSG_RET, nullptr);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(owns, 1);
  EXPECT_NE(tex->data, static_cast<void *>(rows));
  // Whole rows change places, {5, 6} first and {1, 2} last, while the order inside a row stays.
  const unsigned char want[6] = {5, 6, 3, 4, 1, 2};
  EXPECT_EQ(std::memcmp(tex->data, want, 6), 0);
  const unsigned char orig[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(rows, orig, 6), 0);
  t->DestroyTexture(ctx, tex, MSG_RET, nullptr);
}

// A 2x2 RGB texture over the whole drawable; CHANNEL 0x00FFFF drops red.
TEST_F(SwrImage, ChannelMaskDropsComponentsOfTexels) {
  unsigned char rgb[2 * 2 * 3] = {200, 10, 20, 200, 30, 40, 200, 50, 60, 200, 70, 80};
  for (int mask : {0xFFFFFF, 0x00FFFF, 0xFF00FF}) {
    KWO_DS_TEXTURE d = texdesc(rgb, 2, 2, 3);
    KWO_DS_TEXTURE_ARGS a{0, 0, mask, 2};
    KWO_DS_TEXTURE *tex = t->CreateTexture(ctx, &d, nullptr, &a, MSG_RET, nullptr);
    ASSERT_NE(tex, nullptr);
    pixel_view();
    clear_to(0);
    t->SetTexture(ctx, tex, nullptr);
    // White leaves the texel colours unchanged where the texture environment multiplies by the
    // current colour.
    gl->Color3f(1, 1, 1);
    gl->Begin(GL_QUADS);
    gl->TexCoord2f(0, 0);
    gl->Vertex2f(0, 0);
    gl->TexCoord2f(1, 0);
    gl->Vertex2f(W, 0);
    gl->TexCoord2f(1, 1);
    gl->Vertex2f(W, H);
    gl->TexCoord2f(0, 1);
    gl->Vertex2f(0, H);
    gl->End();
    t->SetTexture(ctx, nullptr, nullptr);
    // Two texels span the drawable each way, so this pixel near the corner lies well inside the
    // first one.
    const unsigned char *p = at(1, 1);  // texel (0, 0)
    // The mask carries red in its top byte, green in the middle and blue in the lowest. All three
    // masks keep blue, which is why 20 is expected every time.
    EXPECT_EQ(p[0], (mask & 0xFF0000) ? 200 : 0) << std::hex << mask;
    EXPECT_EQ(p[1], (mask & 0x00FF00) ? 10 : 0) << std::hex << mask;
    EXPECT_EQ(p[2], 20) << std::hex << mask;
    // Unbinding must clear the context's pointer before the texture is destroyed, or it would be
    // left pointing at a freed record.
    EXPECT_EQ(ctx->currentTexture, nullptr);
    t->DestroyTexture(ctx, tex, MSG_RET, nullptr);
  }
}

TEST_F(SwrImage, ImageCacheTileLayouts) {
  // Without interpolation the image is cut into power-of-two tiles: 1000 = 512 + 256 + 128 + 64 +
  // 32 + 8 gives 6 across, and 300 = 256 + 32 + 8 + 4 gives 4 down. With interpolation, 1000 x 300
  // stays one tile because it fits the limit. A border of 2 takes 4 texels from a 2048 tile,
  // leaving 2044, so 5000 = 2044 + 2044 + 912 needs 3.
  struct Case {
    int w, h, interpolate, border, m;
    int across, down, tiling;
    int first_w, first_h;
  } cases[] = {
      {1000, 300, 0, 0, 2048, 6, 4, 2, 512, 256},
      {1000, 300, 1, 0, 2048, 1, 1, 0, 1000, 300},
      {5000, 4, 1, 2, 2048, 3, 1, 2, 2044, 4},
      {64, 64, 0, 0, 2048, 1, 1, 0, 64, 64},
  };
  for (const Case &c : cases) {
    swr_set_max_texture_size(c.m);
    std::vector<unsigned char> px(static_cast<size_t>(c.w) * c.h, 7);
    KWO_DS_IMAGE im = image(px.data(), c.w, c.h, 1);
    im.border = c.border;
    KWO_DS_IMAGE_CACHE_ARGS a{};
    a.channel_mask = 0xFFFFFF;
    a.interpolate = c.interpolate;
    void *cache = t->CreateImageCache(ctx, &im, nullptr, &a, MSG_RET, nullptr);
    ASSERT_NE(cache, nullptr) << c.w;
    const KWO_DS_IMAGE_CACHE *ic = cache_of(cache);
    EXPECT_EQ(ic->levels[0].across, c.across) << c.w << " interpolate " << c.interpolate;
    EXPECT_EQ(ic->levels[0].down, c.down) << c.w;
    EXPECT_EQ(ic->tiling, c.tiling) << c.w;
    EXPECT_EQ(ic->levels[0].head->content_width, c.first_w) << c.w;
    EXPECT_EQ(ic->levels[0].head->content_height, c.first_h) << c.w;
    // Every tile has its texture and the tiles cover the image exactly once.
    int64_t covered = 0;
    // The list ends with a null ring_next. Content sizes leave the border out, so the areas of the
    // bordered case must still add up to 5000 * 4 = 20000. The sum is kept in 64 bits.
    for (const KWO_DS_TILE *tile = ic->levels[0].head; tile; tile = tile->ring_next) {
      EXPECT_NE(tile->texture, 0u);
      covered += int64_t{tile->content_width} * tile->content_height;
    }
    EXPECT_EQ(covered, int64_t{c.w} * c.h) << c.w;
    t->DestroyImageCache(ctx, cache, MSG_RET, nullptr);
  }
}

TEST_F(SwrImage, BorderOfAThirdOfTheMaximumIsRefused) {
  swr_set_max_texture_size(2048);
  std::vector<unsigned char> px(5000 * 4, 1);
  KWO_DS_IMAGE im = image(px.data(), 5000, 4, 1);
  // In integers 2048 / 3 is 682, the first border refused. The 681 tried below still leaves 2048 -
  // 2 * 681 = 686 texels of content in a tile.
  im.border = 682;
  KWO_DS_IMAGE_CACHE_ARGS a{};
  a.channel_mask = 0xFFFFFF;
  a.interpolate = 1;
  KWO_MSG_ERRSTATE es{};
  EXPECT_EQ(t->CreateImageCache(ctx, &im, nullptr, &a, MSG_SUPPRESS, &es), nullptr);
  EXPECT_EQ(es.code, KWO_M_GR2_IMAGETILEBORDER);
  im.border = 681;
  void *cache = t->CreateImageCache(ctx, &im, nullptr, &a, MSG_RET, nullptr);
  ASSERT_NE(cache, nullptr);
  t->DestroyImageCache(ctx, cache, MSG_RET, nullptr);
}

// Pixels of an image drawn 1:1 in each interleave, in a grid of tiles
// (an 11 x 5 image cuts into 8 + 2 + 1 by 4 + 1), then new values in place.
TEST_F(SwrImage, ImageDrawnOneToOneEqualsItsPixels) {
  const int w = 11, h = 5;
  std::vector<unsigned char> pix(w * h * 3), line(w * h * 3), plane(w * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // The sum can pass 255 and then wraps: x = 10, y = 4, c = 2 gives 328, stored as 72. The
        // same value goes to all three layouts at different places; for x = 1, y = 2, c = 2 these
        // are index 71 by pixel, 89 by line and 133 by plane.
        const unsigned char v = static_cast<unsigned char>(x * 20 + y * 7 + c * 50);
        pix[(y * w + x) * 3 + c] = v;
        line[(y * 3 + c) * w + x] = v;
        plane[(c * h + y) * w + x] = v;
      }
  unsigned char *layouts[3] = {pix.data(), line.data(), plane.data()};
  for (int il = 0; il < 3; ++il) {
    pixel_view();
    clear_to(0);
    KWO_DS_IMAGE im = image(layouts[il], w, h, 3, il);
    KWO_DS_IMAGE_CACHE_ARGS a{};
    a.channel_mask = 0xFFFFFF;
    // Two opposite corners as x, y, z. The extent equals w by h, so under pixel_view one image
    // pixel covers one drawable pixel. The draw arguments hold only a pointer to this array, so it
    // has to live until the last DrawImage.
    const double rect[6] = {3, 2, 0, 3 + w, 2 + h, 0};
    void *cache = t->CreateImageCache(ctx, &im, rect, &a, MSG_RET, nullptr);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache_of(cache)->levels[0].across, 3);
    EXPECT_EQ(cache_of(cache)->levels[0].down, 2);
    // Full opacity is needed for the exact comparison; blending with the cleared background would
    // change the values.
    ctx->alpha = 1.0f;
    KWO_DS_DRAW_IMAGE_ARGS d{};
    d.world_rect = rect;
    t->DrawImage(ctx, cache, &d);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) wrong += at(3 + x, 2 + y)[c] != pix[(y * w + x) * 3 + c];
    EXPECT_EQ(wrong, 0) << "interleave " << il;
    EXPECT_EQ(at(2, 2)[0], 0) << "nothing left of the image";
    EXPECT_EQ(at(3 + w, 2)[0], 0) << "nothing right of the image";

    // Same size, new values: taken in place. Another channel count: declined.
    std::vector<unsigned char> inv(pix.size());
    for (size_t i = 0; i < pix.size(); ++i) inv[i] = static_cast<unsigned char>(255 - pix[i]);
    // The new data are pixel-interleaved even when the cache was made from line or plane data, so
    // a reload may change the interleave as long as size and channels match.
    KWO_DS_IMAGE next = image(inv.data(), w, h, 3, 0);
    EXPECT_EQ(t->SetImageData(ctx, cache, &next, 0, MSG_RET, nullptr), 1);
    clear_to(0);
    t->DrawImage(ctx, cache, &d);
    // The two pixels checked lie at opposite ends of the grid: the first in the 8 x 4 tile, the
    // last in the 1 x 1 tile. A reload that stopped after the first tile would fail the second
    // check.
    EXPECT_EQ(at(3, 2)[0], 255 - pix[0]);
    EXPECT_EQ(at(3 + w - 1, 2 + h - 1)[2], 255 - pix[((h - 1) * w + w - 1) * 3 + 2]);
    // The block is handed over through the 1 passed below, so it comes from KWO_MemAlloc and not
    // from a vector. It is released even when the call returns 0, and the test must not free it
    // again.
    void *copy = KWO_MemAlloc(static_cast<KWO_UMEMINT>(w * h), "test copy", MSG_RET);
    KWO_DS_IMAGE grey = image(copy, w, h, 1, 0);
    EXPECT_EQ(t->SetImageData(ctx, cache, &grey, 1, MSG_RET, nullptr), 0);
    EXPECT_EQ(grey.data, nullptr) << "a declined hand-over is freed";
    t->DestroyImageCache(ctx, cache, MSG_RET, nullptr);
  }
}

// A copy handed over is freed once loaded and no pointer to it is kept;
// with a shader (whose filter reads the source again) it is kept instead.
TEST_F(SwrImage, HandedOverCopyIsFreedOrKeptForTheShader) {
  for (int shader : {0, 42}) {
    void *copy = KWO_MemAlloc(16, "test copy", MSG_RET);
    std::memset(copy, 9, 16);
    KWO_DS_IMAGE im = image(copy, 4, 4, 1);
    KWO_DS_IMAGE_CACHE_ARGS a{};
    a.channel_mask = 0xFFFFFF;
    // Passes ownership of the block to the cache. The descriptor's pointer comes back null with or
    // without a shader, so the caller has nothing left to free twice.
    a.free_data = 1;
    a.shader = shader;
    void *cache = t->CreateImageCache(ctx, &im, nullptr, &a, MSG_RET, nullptr);
    ASSERT_NE(cache, nullptr);
    const KWO_DS_IMAGE_CACHE *ic = cache_of(cache);
    EXPECT_EQ(im.data, nullptr) << "the copy is the cache's";
    if (shader) {
      EXPECT_EQ(ic->source.data, copy);
      EXPECT_EQ(ic->kept_data, copy);
      EXPECT_EQ(static_cast<unsigned char *>(ic->source.data)[15], 9);
    } else {
      EXPECT_EQ(ic->source.data, nullptr);
      EXPECT_EQ(ic->kept_data, nullptr);
    }
    t->DestroyImageCache(ctx, cache, MSG_RET, nullptr);
  }
}

}  // namespace

namespace {

// The tiles' texels read back: one array over the whole image in the
// output type, across a grid of tiles and with borders cut away.
TEST_F(SwrImage, ReadFilteredDataGivesTheTexturesPixels) {
  const int w = 11, h = 5;
  std::vector<unsigned char> rgba(w * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<unsigned char>(i * 3 + 1);
  for (int interpolate : {0, 1}) {
    // A limit of 8 with a border of 1 on both sides leaves 6 texels of content, so 11 columns
    // split into 6 + 5. Without interpolation the split is 8 + 2 + 1. Both runs therefore have to
    // join several tiles.
    swr_set_max_texture_size(interpolate ? 8 : 2048);  // a bordered grid of 8-texel tiles
    KWO_DS_IMAGE im = image(rgba.data(), w, h, 4);
    im.border = interpolate ? 1 : 0;
    KWO_DS_IMAGE_CACHE_ARGS a{};
    a.channel_mask = 0xFFFFFF;
    a.interpolate = interpolate;
    void *cache = t->CreateImageCache(ctx, &im, nullptr, &a, MSG_RET, nullptr);
    ASSERT_NE(cache, nullptr);
    EXPECT_GT(cache_of(cache)->levels[0].across, 1) << interpolate;
    for (int out_type : {0, 2}) {
      KWO_DS_READ_FILTERED_ARGS r{};
      r.output_type = out_type;
      auto *v = static_cast<KWO_VARIABLE *>(t->ReadFilteredData(ctx, cache, &r, MSG_RET, nullptr));
      ASSERT_NE(v, nullptr);
      // The result is one flat array in the order of the input: channel fastest, then column, then
      // row. That lets the loop below compare both with a single index.
      ASSERT_EQ(v->value.arr->n_elts, w * h * 4);
      EXPECT_EQ(v->value.arr->dim[1], w);
      int wrong = 0;
      for (size_t i = 0; i < rgba.size(); ++i) {
        // Type 0 returns bytes and type 2 floats from 0 to 1. Scaling by 255 brings the floats
        // back to byte steps, and the tolerance of 0.01 absorbs rounding but not a difference of
        // one step.
        const double got = out_type == 0 ? reinterpret_cast<const unsigned char *>(v->value.arr->data)[i]
                                         : reinterpret_cast<const float *>(v->value.arr->data)[i] * 255.0;
        wrong += std::abs(got - rgba[i]) > 0.01;
      }
      EXPECT_EQ(wrong, 0) << "interpolate " << interpolate << " type " << out_type;
      // The returned variable is a temporary that belongs to the caller, so it is released once
      // its array has been read.
      KWO_Deltmp(v);
    }
    KWO_DS_READ_FILTERED_ARGS bad{};
    bad.output_type = 4;
    EXPECT_EQ(t->ReadFilteredData(ctx, cache, &bad, MSG_RET, nullptr), nullptr);
    // Colour model 1 marks the context as indexed. It is set back to 0 below, before the cache is
    // destroyed and the next round creates another one.
    ctx->colorModel = 1;
    KWO_DS_READ_FILTERED_ARGS ok{};
    EXPECT_EQ(t->ReadFilteredData(ctx, cache, &ok, MSG_RET, nullptr), nullptr) << "indexed drawables read nothing";
    ctx->colorModel = 0;
    t->DestroyImageCache(ctx, cache, MSG_RET, nullptr);
  }
}

}  // namespace

namespace {

// Pixels handed over stay with the texture (mirrored in place), are freed
// with it, and the caller is told it has nothing of its own to free.
TEST_F(SwrImage, HandedOverTexturePixelsAreKeptAndFreedWithTheTexture) {
  for (int flip : {0, 1}) {
    auto *block = static_cast<unsigned char *>(KWO_MemAlloc(6, "test pixels", MSG_RET));
    for (int i = 0; i < 6; ++i) block[i] = static_cast<unsigned char>(i + 1);
    KWO_DS_TEXTURE d = texdesc(block, 2, 3, 1);
    // Going in as 1, the flag hands the block to the texture, so a flip can work in place and no
    // second buffer is needed.
    int32_t owns = 1;
    KWO_DS_TEXTURE_ARGS a{flip, 0, 0xFFFFFF, 2};
    KWO_DS_TEXTURE *tex = t->CreateTexture(ctx, &d, &owns, &a, MSG_RET, nullptr);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(owns, 0) << "no buffer of the texture's own";
    EXPECT_EQ(tex->data, static_cast<void *>(block));
    EXPECT_EQ(reinterpret_cast<const KWO_DS_RTEXTURE *>(tex)->owns_data, 1);
    // Mirroring {1, 2}, {3, 4}, {5, 6} puts 5 first. The block may be read here only because the
    // texture has not been destroyed yet.
    EXPECT_EQ(block[0], flip ? 5 : 1);
    t->DestroyTexture(ctx, tex, MSG_RET, nullptr);  // frees block
  }
}

}  // namespace

namespace {

// A texture with levels binds the level that suits the on-screen size of
// the polygon cache's box, and none for a box outside the view.
TEST_F(SwrImage, LevelFollowsTheOnScreenSizeOfTheBox) {
  swr_set_max_texture_size(512);
  std::vector<unsigned char> px(512 * 512, 100);
  KWO_DS_TEXTURE d = texdesc(px.data(), 512, 512, 1);
  KWO_DS_TEXTURE_ARGS a{0, 1, 0xFFFFFF, 2};
  KWO_DS_TEXTURE *tex = t->CreateTexture(ctx, &d, nullptr, &a, MSG_RET, nullptr);
  ASSERT_NE(tex, nullptr);
  const auto *r = reinterpret_cast<const KWO_DS_RTEXTURE *>(tex);
  ASSERT_EQ(r->levels, 5);  // 512 down to 32
  // The expected level is the smallest one that still covers the box. A width of 128 matches level
  // 2 (512 / 4), a width of 310 needs the full 512 of level 0, and a width of 8 gets the last
  // level, 32. The size is not clipped to the view, or the third box would get a smaller level.
  // The last box starts to the right of the view.
  struct Case {
    float x0, y0, x1, y1;
    int level;  // -1: nothing bound
  } cases[] = {{0, 0, 8, 8, 4}, {0, 0, 128, 20, 2}, {-10, 0, 300, 20, 0}, {100, 0, 108, 8, -1}};
  pixel_view();
  for (const Case &c : cases) {
    KWO_DS_POLYGON_CACHE pc{};
    // All z values are 0, so the front and back faces coincide and only width and height can
    // decide the level.
    const float box[8][3] = {{c.x0, c.y0, 0}, {c.x1, c.y0, 0}, {c.x1, c.y1, 0}, {c.x0, c.y1, 0},
                             {c.x0, c.y0, 0}, {c.x1, c.y0, 0}, {c.x1, c.y1, 0}, {c.x0, c.y1, 0}};
    std::memcpy(pc.bounding_box, box, sizeof box);
    KWO_DS_BIND_ARGS b{&pc, 0, 0, 0, 0, 0, 0};
    // Clearing the pointer makes the checks below depend on this call and not on the binding left
    // by the previous case.
    ctx->currentTexture = nullptr;
    t->SetTexture(ctx, tex, &b);
    if (c.level < 0) {
      EXPECT_EQ(ctx->currentTexture, nullptr) << c.x0;
      // The case before this one left texturing switched on, so the call itself has to switch it
      // off for a box outside the view.
      EXPECT_FALSE(gl->IsEnabled(GL_TEXTURE_2D));
      continue;
    }
    EXPECT_EQ(ctx->currentTexture, tex);
    EXPECT_NE(r->tags[c.level], 0u) << "level " << c.level << " built for a box " << c.x1 - c.x0 << " wide";
    GLint bound = 0;
    // Asking GL for the binding proves that the chosen level is really bound, which the context's
    // own pointer could not show.
    gl->GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), r->tags[c.level]);
  }
  t->SetTexture(ctx, nullptr, nullptr);
  t->DestroyTexture(ctx, tex, MSG_RET, nullptr);
}

}  // namespace

namespace {

// Without model corners the window corners are unprojected: the same pixels.
TEST_F(SwrImage, WindowCornersAreUnprojected) {
  // Values run from 20 to 195 without wrapping and none is 0, so each image pixel differs from the
  // cleared background.
  std::vector<unsigned char> pix(4 * 3 * 3);
  for (size_t i = 0; i < pix.size(); ++i) pix[i] = static_cast<unsigned char>(20 + i * 5);
  pixel_view();
  clear_to(0);
  KWO_DS_IMAGE im = image(pix.data(), 4, 3, 3);
  KWO_DS_IMAGE_CACHE_ARGS a{};
  a.channel_mask = 0xFFFFFF;
  void *cache = t->CreateImageCache(ctx, &im, nullptr, &a, MSG_RET, nullptr);
  ASSERT_NE(cache, nullptr);
  ctx->alpha = 1.0f;
  KWO_DS_DRAW_IMAGE_ARGS d{};
  // Two opposite corners in window x, y and depth: 5 to 9 by 6 to 9 is exactly the 4 x 3 image, so
  // it is drawn 1:1. The world_rect pointer stays null, which selects these corners.
  const float win[6] = {5, 6, 0.5f, 9, 9, 0.5f};
  std::memcpy(d.window_rect, win, sizeof win);
  t->DrawImage(ctx, cache, &d);
  int wrong = 0;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) wrong += at(5 + x, 6 + y)[c] != pix[(y * 4 + x) * 3 + c];
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(at(4, 6)[0], 0);
  t->DestroyImageCache(ctx, cache, MSG_RET, nullptr);
}

}  // namespace

namespace {

// SetImageData with a handed-over copy: freed and forgotten without a
// shader, kept (replacing the one kept before) with one.
TEST_F(SwrImage, SetImageDataKeepsTheCopyOnlyForAShader) {
  for (int shader : {0, 7}) {
    std::vector<unsigned char> first(16, 1);
    KWO_DS_IMAGE im = image(first.data(), 4, 4, 1);
    KWO_DS_IMAGE_CACHE_ARGS a{};
    a.channel_mask = 0xFFFFFF;
    a.shader = shader;
    void *cache = t->CreateImageCache(ctx, &im, nullptr, &a, MSG_RET, nullptr);
    ASSERT_NE(cache, nullptr);
    // The first round replaces pixels borrowed from the vector, which the cache must not free; the
    // second replaces a copy handed over in the first. The fill values 40 and 41 tell the two
    // copies apart.
    for (int round = 0; round < 2; ++round) {
      auto *copy = static_cast<unsigned char *>(KWO_MemAlloc(16, "test copy", MSG_RET));
      std::memset(copy, 40 + round, 16);
      KWO_DS_IMAGE next = image(copy, 4, 4, 1);
      ASSERT_EQ(t->SetImageData(ctx, cache, &next, 1, MSG_RET, nullptr), 1);
      EXPECT_EQ(next.data, nullptr);
      const KWO_DS_IMAGE_CACHE *ic = cache_of(cache);
      if (shader) {
        // A fatal check, because the byte comparison below reads through this pointer.
        ASSERT_EQ(ic->source.data, static_cast<void *>(copy));
        EXPECT_EQ(ic->kept_data, static_cast<void *>(copy));
        EXPECT_EQ(static_cast<unsigned char *>(ic->source.data)[3], 40 + round);
      } else {
        EXPECT_EQ(ic->source.data, nullptr) << "no pointer to freed pixels";
      }
    }
    t->DestroyImageCache(ctx, cache, MSG_RET, nullptr);
  }
}

}  // namespace

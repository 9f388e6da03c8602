// Pixel images on a real context: an indexed destination's index map (its
// first 256 entries; indices past the map give 0) in front of the colour
// table, and the resampled copy an INTERPOLATE draw keeps while the drawn
// size stays and replaces when it changes.
#include <cstring>
#include <vector>

#include "kwo/ds_image.h"
#include "swr_test_context.h"

namespace {

class SwrPixelIndex : public swr_test::Renderer {
 protected:
  void *pixel_cache(std::vector<unsigned char> &px, int w, int h, int ch, int indexed) {
    KWO_DS_IMAGE im{};
    im.data = px.data();
    im.width = w;
    im.height = h;
    im.channels = ch;
    im.stride = w * ch;
    im.indexed = indexed;
    im.type = TYP_BYTE;
    KWO_DS_IMAGE_CACHE_ARGS a{};
    a.channel_mask = 0xFFFFFF;
    a.render_method = 1;
    return t->CreateImageCache(ctx, &im, nullptr, &a, MSG_RET, nullptr);
  }
  void draw(void *cache, float x0, float y0, float x1, float y1, int interpolate) {
    KWO_DS_DRAW_IMAGE_ARGS d{};
    const float win[6] = {x0, y0, 0.5f, x1, y1, 0.5f};
    std::memcpy(d.window_rect, win, sizeof win);
    d.interpolate = interpolate;
    t->DrawImage(ctx, cache, &d);
  }
};

// No palette: the colour table is the grey ramp, so a pixel's grey is the
// index the map sent. 300 entries: the first 256 serve; a map of 100 sends
// indices 100 and up to 0.
TEST_F(SwrPixelIndex, IndexMapBeforeTheColourTable) {
  ctx->colorModel = 1;
  ctx->nColors = 256;
  std::vector<int32_t> map(300);
  for (int i = 0; i < 300; ++i) map[i] = i < 256 ? 255 - i : 7;
  ctx->colorIndexMap = map.data();
  std::vector<unsigned char> idx(W * 8);
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<unsigned char>(i);
  for (int count : {300, 100}) {
    ctx->indexMapCount = count;
    pixel_view();
    clear_to(0);
    void *cache = pixel_cache(idx, W, 8, 1, 1);
    ASSERT_NE(cache, nullptr);
    draw(cache, 0, 0, W, 8, 0);
    int wrong = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < W; ++x) {
        const int k = idx[y * W + x];
        const int want = k < count ? 255 - k : 0;
        for (int c = 0; c < 3; ++c) wrong += at(x, y)[c] != want;
      }
    EXPECT_EQ(wrong, 0) << "map of " << count;
    t->DestroyImageCache(ctx, cache, MSG_RET, nullptr);
  }
  ctx->colorIndexMap = nullptr;
  ctx->indexMapCount = 0;
}

TEST_F(SwrPixelIndex, ResampledCopyKeptWhileTheSizeStays) {
  std::vector<unsigned char> px = {0, 0, 0, 255, 200, 100, 50, 150, 250, 10, 20, 30};
  pixel_view();
  clear_to(0);
  void *cache = pixel_cache(px, 2, 2, 3, 0);
  ASSERT_NE(cache, nullptr);
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(cache);
  draw(cache, 0, 0, 3, 3, 1);
  ASSERT_NE(c->interp_pixels, nullptr);
  EXPECT_EQ(c->interp_width, 3);
  EXPECT_EQ(c->interp_height, 3);
  // Between the first two pixels of row 0: half of (255, 200, 100).
  EXPECT_EQ(at(1, 0)[0], 127);
  EXPECT_EQ(at(1, 0)[1], 100);
  EXPECT_EQ(at(1, 0)[2], 50);
  void *kept = c->interp_pixels;
  draw(cache, 0, 0, 3, 3, 1);
  EXPECT_EQ(c->interp_pixels, kept);
  draw(cache, 0, 0, 5, 4, 1);
  EXPECT_EQ(c->interp_width, 5);
  EXPECT_EQ(c->interp_height, 4);
  // Without INTERPOLATE the pixels are zoomed: the copy is not touched.
  draw(cache, 0, 0, 4, 4, 0);
  EXPECT_EQ(c->interp_width, 5);
  EXPECT_EQ(at(1, 0)[0], 0);
  EXPECT_EQ(at(2, 0)[0], 255);
  t->DestroyImageCache(ctx, cache, MSG_RET, nullptr);
}

}  // namespace

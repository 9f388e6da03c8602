// Images with a shader or filter chain on the WINDOW device: each tile is
// bound through the program (made current over the image's own texture) or
// rendered through the framebuffer passes into a filtered texture, and the
// common image draw then draws the tiles with the bound textures. The FILTER
// method path (the processor) stays the common draw's: FORCE_FILTER, no
// GLSL, or a chain without framebuffer objects. Pyramids are drawn by the
// common tile walk.
#include <unordered_map>
#include <vector>

#include "gl_draw.h"
#include "kwo.h"
#include "swrender/swr.h"
#include "swrender/swr_image.h"

namespace {

KWO_DS_DrawImage_fn g_draw = nullptr;
KWO_DS_DestroyImageCache_fn g_destroy = nullptr;
KWO_DS_SetImageData_fn g_set_data = nullptr;

// The filtering records of one image cache and its tiles.
struct Filtered {
  KwoGLFilterImage img{};
  std::unordered_map<const KWO_DS_TILE *, KwoGLFilterTile> tiles;
};

// Interpreter thread only.
std::unordered_map<const void *, Filtered> &images() {
  static auto *m = new std::unordered_map<const void *, Filtered>;
  return *m;
}

// The tile's record, its names and sizes refreshed; a changed texture is
// filtered again.
KwoGLFilterTile &tile_record(Filtered &f, const KWO_DS_TILE *t) {
  KwoGLFilterTile &r = f.tiles[t];
  if (r.texture != t->texture) r.stamp = 0;
  r.texture = t->texture;
  r.dataWidth = t->content_width;
  r.dataHeight = t->content_height;
  r.textureWidth = t->texture_width;
  r.textureHeight = t->texture_height;
  for (int k = 0; k < 4; ++k) {
    r.texCoords[k][0] = t->tex_coords[k][0];
    r.texCoords[k][1] = t->tex_coords[k][1];
  }
  return r;
}

// gl_allowed: the context is current (else the GL objects die with it).
void release(KwoGLCard *card, Filtered &f, bool gl_allowed) {
  for (auto &kv : f.tiles) {
    if (gl_allowed && kv.second.filtered) swr_gl().DeleteTextures(1, &kv.second.filtered);
    // A pyramid's filtered textures leave the tile account with it.
    if (f.img.tiled) swr_tile_account_change(-static_cast<int64_t>(kv.second.filteredBytes));
    kv.second.filteredBytes = 0;
  }
  if (gl_allowed) gl_card_release_filter_image(card, &f.img);
}

// Whether the shading of this draw runs on the card (for a pyramid: tile by
// tile, inside the common tile walk).
bool shaded_on_card(KWO_DS_CONTEXT *ctx, const KwoGLCard *card, const KWO_DS_IMAGE_CACHE *c,
                    const KWO_DS_DRAW_IMAGE_ARGS *a) {
  if (!card || !card->glsl || !a->shader || a->force_filter) return false;
  if (c->kind != 0 || !c->levels || ctx->colorModel == 1 || (ctx->flags & KWO_DS_FEEDBACK)) return false;
  return !a->shader_is_chain || card->fbo;
}
bool on_card(KWO_DS_CONTEXT *ctx, const KwoGLCard *card, const KWO_DS_IMAGE_CACHE *c, const KWO_DS_DRAW_IMAGE_ARGS *a) {
  return c->tiling != 1 && shaded_on_card(ctx, card, c, a);
}

Filtered &filtered_of(const KWO_DS_IMAGE_CACHE *c) {
  Filtered &f = images()[c];
  f.img.format = static_cast<uint32_t>(c->format);
  f.img.type = static_cast<uint32_t>(c->data_type);
  f.img.tiled = c->tiling == 1 ? 1 : 0;
  return f;
}

// A pyramid tile through the shader on the card. New pixels (the tile's
// filter serial cleared by the upload) are filtered again.
// The renderer's tile account as the filter passes see it; an eviction
// brings the copy up to date.
int evict_tile(KWO_DS_TILE *t, KwoGLTexAccount *account) {
  const int ok = swr_tile_evict(t);
  account->total = swr_tile_account_bytes();
  account->head = swr_tile_ring_head();
  return ok;
}

// Filtered textures of pyramid tiles count in the tile account, against the
// tile cache size.
bool bind_shaded_tile(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, KWO_DS_TILE *t, const KWO_DS_DRAW_IMAGE_ARGS *a,
                      bool may_evict) {
  KwoGLCard *card = gl_card_of(ctx);
  if (!ctx || !c || !t || !a || !shaded_on_card(ctx, card, c, a)) return false;
  Filtered &f = filtered_of(c);
  KwoGLFilterTile &r = tile_record(f, t);
  if (t->filter_serial != r.stamp) r.stamp = 0;
  r.ring = t;  // never evicted for itself
  KwoGLTexAccount account{swr_tile_account_bytes(), swr_tile_ring_head(), may_evict ? evict_tile : nullptr};
  const KwoGLFilterArgs fa{&account, a->cache_megabytes, nullptr, nullptr};
  gl_card_bind_image_texture(ctx, card, &f.img, &r, a->shader_serial, false, a->shader_is_chain != 0, &fa,
                             a->action, a->errstate);
  swr_tile_account_change(static_cast<int64_t>(account.total - swr_tile_account_bytes()));
  swr_tile_ring_set_head(account.head);
  t->filter_serial = r.stamp;
  return true;
}

// A freed pyramid tile takes its filtered texture along.
void tile_freed(KWO_DS_TILE *t, bool gl_allowed) {
  auto it = images().find(t->cache);
  if (it == images().end()) return;
  auto rt = it->second.tiles.find(t);
  if (rt == it->second.tiles.end()) return;
  if (gl_allowed && rt->second.filtered) swr_gl().DeleteTextures(1, &rt->second.filtered);
  swr_tile_account_change(-static_cast<int64_t>(rt->second.filteredBytes));
  it->second.tiles.erase(rt);
}

void draw_image(KWO_DS_CONTEXT *ctx, void *cache, const void *argp) {
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(cache);
  const auto *a = static_cast<const KWO_DS_DRAW_IMAGE_ARGS *>(argp);
  KwoGLCard *card = gl_card_of(ctx);
  if (!ctx || !c || !a || !on_card(ctx, card, c, a)) {
    // The processor filters (or a pyramid's tiles bind their own program):
    // the programs the shaders' activation made current must not shade
    // the result once more, nor what is drawn after it.
    const bool glsl = a && a->shader && card && card->glsl;
    if (glsl) card->ext->UseProgram(0);
    g_draw(ctx, cache, argp);
    if (glsl) card->ext->UseProgram(0);
    return;
  }
  Filtered &f = filtered_of(c);
  const KWO_DS_TILE_LEVEL &lv = c->levels[0];
  const int32_t n = lv.across * lv.down;
  // Each tile's texture name stands for the bound one while the common draw
  // runs, and is given back after it.
  struct Swap {
    KWO_DS_TILE *t;
    uint32_t own;
  };
  std::vector<Swap> swaps;
  swaps.reserve(static_cast<size_t>(n > 0 ? n : 0));
  KWO_DS_TILE *t = lv.head;
  const KwoGL &gl = swr_gl();
  for (int32_t i = 0; i < n && t; ++i, t = t->ring_next) {
    if (!t->texture) continue;
    KwoGLFilterTile &r = tile_record(f, t);
    gl_card_bind_image_texture(ctx, card, &f.img, &r, a->shader_serial, false, a->shader_is_chain != 0, nullptr,
                               a->action, a->errstate);
    GLint bound = 0;
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    swaps.push_back({t, t->texture});
    t->texture = static_cast<uint32_t>(bound);
  }
  KWO_DS_DRAW_IMAGE_ARGS plain = *a;
  plain.shader = 0;
  struct Restore {
    std::vector<Swap> &s;
    ~Restore() {
      for (const Swap &w : s) w.t->texture = w.own;
    }
  } restore{swaps};
  g_draw(ctx, cache, &plain);
}

void destroy_image(KWO_DS_CONTEXT *ctx, void *cache, int action, KWO_MSG_ERRSTATE *errstate) {
  auto &m = images();
  auto it = m.find(cache);
  if (it != m.end()) {
    KwoGLCard *card = gl_card_of(ctx);
    bool made = false;
    release(card, it->second, card && gl_card_gl_begin(ctx, &made));
    gl_card_gl_end(ctx, made);
    m.erase(it);
  }
  g_destroy(ctx, cache, action, errstate);
}

// New pixels are filtered again at the next draw.
int set_image_data(KWO_DS_CONTEXT *ctx, void *cache, const void *image, int32_t free_data, int action,
                   KWO_MSG_ERRSTATE *errstate) {
  auto it = images().find(cache);
  if (it != images().end())
    for (auto &kv : it->second.tiles) kv.second.stamp = 0;
  return g_set_data(ctx, cache, image, free_data, action, errstate);
}

}  // namespace

void gl_install_image_draws(DIST *t, SwrCardChoices *choices) {
  choices->bind_shaded_tile = bind_shaded_tile;
  choices->tile_freed = tile_freed;
  g_draw = t->DrawImage;
  g_destroy = t->DestroyImageCache;
  g_set_data = t->SetImageData;
  t->DrawImage = draw_image;
  t->DestroyImageCache = destroy_image;
  t->SetImageData = set_image_data;
}

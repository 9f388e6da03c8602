// What the plug-in's pyramid tiles do differently from the software
// renderer: which tiles keep a copy of their data (only those whose shader
// runs on the processor), and the two searches for a substitute when a
// tile's data has not arrived: a coarser level's tile, or the loaded tiles
// one or two levels finer.
#include <algorithm>

#include "gl_card.h"

namespace {

const KWO_DS_TILE *tile_at(const KWO_DS_IMAGE_CACHE *c, int32_t level, int32_t x, int32_t y) {
  if (!c->levels || level < 0 || level >= c->level_count) return nullptr;
  const KWO_DS_TILE *head = c->levels[level].head;
  const KWO_DS_TILE *t = head;
  // The ring has no order: walk it once.
  for (int64_t guard = 0; t && guard < (int64_t{1} << 31); ++guard) {
    if (t->x == x && t->y == y) return t;
    t = t->ring_next;
    if (t == head) break;
  }
  return nullptr;
}

}  // namespace

bool gl_card_tile_keeps_copy(const KwoGLCard *card, int32_t shader, bool force_filter, bool chain) {
  if (!shader) return false;
  const bool glsl = card && card->glsl, fbo = card && card->fbo;
  return force_filter || !glsl || (chain && !fbo);
}

const KWO_DS_TILE *gl_card_find_coarser_tile(const KWO_DS_IMAGE_CACHE *c, int32_t level, int32_t x, int32_t y,
                                             float st[4][2]) {
  const int32_t iw = c->tile_width - 2 * c->border, ih = c->tile_height - 2 * c->border;
  if (iw <= 0 || ih <= 0 || !c->levels || level < 0 || level >= c->level_count) return nullptr;
  const int32_t c0 = x / iw, r0 = y / ih;
  float fc = static_cast<float>(c0), fr = static_cast<float>(r0), k = 1.0f;
  const KWO_DS_TILE *found = nullptr;
  int32_t col = 0, row = 0, m = level + 1;
  for (; m < c->level_count; ++m) {
    fc /= 2, fr /= 2, k /= 2;
    col = std::min(static_cast<int32_t>(fc), c->levels[m].across - 1);
    row = std::min(static_cast<int32_t>(fr), c->levels[m].down - 1);
    const KWO_DS_TILE *t = tile_at(c, m, col * iw, row * ih);
    if (t && t->texture) {
      found = t;
      break;
    }
  }
  if (!found) return nullptr;
  const float tw = static_cast<float>(found->texture_width), th = static_cast<float>(found->texture_height);
  float s_lo = found->tex_coords[0][0], s_hi = found->tex_coords[1][0];
  float t_lo = found->tex_coords[0][1], t_hi = found->tex_coords[3][1];
  // A last column or row may hold less than a step of data: the span is
  // a whole inner step from the substitute's own border, so the finer
  // position maps to the texels that hold it. (Taking the borders of the
  // tile drawn instead shifts the picture by a border where that tile lies
  // on the image's edge.)
  if (col == c->levels[m].across - 1) {
    s_lo = static_cast<float>(found->border_left) / tw;
    s_hi = s_lo + static_cast<float>(iw) / tw;
  }
  if (row == c->levels[m].down - 1) {
    t_lo = static_cast<float>(found->border_bottom) / th;
    t_hi = t_lo + static_cast<float>(ih) / th;
  }
  const float fx = fc - static_cast<float>(col), fy = fr - static_cast<float>(row);
  const float span_s = s_hi - s_lo, span_t = t_hi - t_lo;
  const float s0 = fx * span_s + s_lo;
  const float s1 = c0 == c->levels[level].across - 1 ? found->tex_coords[1][0] : (k + fx) * span_s + s_lo;
  const float t0 = fy * span_t + t_lo;
  const float t1 = r0 == c->levels[level].down - 1 ? found->tex_coords[2][1] : (k + fy) * span_t + t_lo;
  const float out[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
  std::copy(&out[0][0], &out[0][0] + 8, &st[0][0]);
  return found;
}

int32_t gl_card_find_finer_tiles(const KWO_DS_IMAGE_CACHE *c, int32_t level, int32_t x, int32_t y,
                                 const KWO_DS_TILE *out[16], int32_t *out_level) {
  const int32_t iw = c->tile_width - 2 * c->border, ih = c->tile_height - 2 * c->border;
  if (iw <= 0 || ih <= 0 || !c->levels) return 0;
  int32_t c0 = x / iw, r0 = y / ih, n = 1;
  for (int32_t m = level - 1;; --m) {
    if (m < 0 || 2 * n > 4 || m >= c->level_count) return 0;
    n *= 2;
    c0 = std::min(2 * c0, c->levels[m].across - 1);
    r0 = std::min(2 * r0, c->levels[m].down - 1);
    // The level helps when its lower-left tile is loaded (then any loaded
    // tile of the block is drawn).
    auto scan = [&]() {
      bool any = false;
      for (int32_t row = 0, k = 0; row < n; ++row)
        for (int32_t col = 0; col < n; ++col, ++k) {
          const KWO_DS_TILE *t = tile_at(c, m, (c0 + col) * iw, (r0 + row) * ih);
          out[k] = t;
          if (k == 0 && !(t && t->texture)) return false;
          any = any || (t && t->texture);
        }
      return any;
    };
    if (scan()) {
      *out_level = m;
      return n * n;
    }
  }
}

void gl_card_fallback_coords(const KWO_DS_IMAGE_CACHE *c, const KWO_DS_TILE *t, float st[4][2]) {
  std::copy(&t->tex_coords[0][0], &t->tex_coords[0][0] + 8, &st[0][0]);
  // A texture wider than the tile gives a quotient of 0 (and an unsized
  // tile a width of 0): nothing to divide by, the coordinates stay.
  const int32_t qs = t->texture_width > 0 ? c->tile_width / t->texture_width : 0;
  const int32_t qt = t->texture_height > 0 ? c->tile_height / t->texture_height : 0;
  if (c->tile_width != t->texture_width && qs > 0) st[1][0] /= qs, st[2][0] /= qs;
  if (c->tile_height != t->texture_height && qt > 0) st[2][1] /= qt, st[3][1] /= qt;
}

// The context does not keep the fallback as its bound texture: the
// polygons drawn after the image are not textured by it.
bool gl_card_fallback_texture(KWO_DS_CONTEXT *ctx, const KWO_DS_IMAGE_CACHE *c, int32_t level, const KWO_DS_TILE *t,
                              float st[4][2]) {
  auto *fallback = static_cast<KWO_DS_TEXTURE *>(ctx ? ctx->spare : nullptr);
  if (level <= 0 || !fallback || !c || !t || !ctx->dist || !ctx->dist->SetTexture) return false;
  void *bound = ctx->currentTexture;
  ctx->dist->SetTexture(ctx, fallback, nullptr);
  ctx->currentTexture = bound;
  gl_card_fallback_coords(c, t, st);
  return true;
}

// Tiled image pyramids: level L is the image reduced by 2^L, cut into tiles
// whose textures come and go. The destination asks which tiles a view
// needs, the image hands their pixels over region by region, drawing shows
// the loaded tiles (a coarser level or the tile colour where one is
// missing), and a process-wide byte budget evicts the least recently drawn
// textures.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo/ds_services.h"
#include "kwo/igcolor.h"
#include "swrender/swr.h"
#include "swrender/swr_image.h"

namespace {

const char *const kCacheUse = "Mesa image cache";
const char *const kLevelUse = "Mesa tile level cache";
const char *const kTileUse = "GL tile cache";
const char *const kCopyUse = "Tile Copy";
const char *const kRequestUse = "Required Tiles";

// The resident ring: every pyramid tile holding a texture, the most recently
// drawn at the head, the least recently drawn just before it. Interpreter
// thread only.
KWO_DS_TILE *g_lru = nullptr;
// Count of tiles linked in the ring; make_room uses it as the bound that ends its walk when
// nothing more can be freed.
int64_t g_lru_count = 0;
// Sum of texture_bytes and copy_bytes over the tiles in the ring. A tile's two byte fields must
// hold the same values at unlink as at push, or the sum drifts; whoever changes them in between
// has to correct the sum as well.
uint64_t g_lru_bytes = 0;

// Takes a tile out of the ring and its bytes out of the account. A null lru_next means the tile is
// not linked, so a call on such a tile changes nothing; the pointers are nulled at the end to
// restore that mark.
void lru_unlink(KWO_DS_TILE *t) {
  if (!t->lru_next) return;
  if (t->lru_next == t) {
    g_lru = nullptr;
  } else {
    t->lru_prev->lru_next = t->lru_next;
    t->lru_next->lru_prev = t->lru_prev;
    // When the head leaves, its successor, the next most recently drawn tile, takes over, so the
    // tail keeps its place just before the head.
    if (g_lru == t) g_lru = t->lru_next;
  }
  t->lru_next = t->lru_prev = nullptr;
  --g_lru_count;
  g_lru_bytes -= static_cast<uint64_t>(t->texture_bytes) + static_cast<uint64_t>(t->copy_bytes);
}

// Links a tile as the new head, between the tail and the old head. The tile must not be linked
// already, since its bytes and its count would be added twice.
void lru_push(KWO_DS_TILE *t) {
  if (!g_lru) {
    // A lone tile points at itself both ways; lru_unlink recognises the last tile by this, and
    // lru_next is non-null even in a ring of one.
    t->lru_next = t->lru_prev = t;
  } else {
    t->lru_next = g_lru;
    t->lru_prev = g_lru->lru_prev;
    g_lru->lru_prev->lru_next = t;
    g_lru->lru_prev = t;
  }
  g_lru = t;
  ++g_lru_count;
  g_lru_bytes += static_cast<uint64_t>(t->texture_bytes) + static_cast<uint64_t>(t->copy_bytes);
}

// Moves a resident tile to the head. Tiles outside the ring stay outside, so drawing a tile
// without a texture does not enter it in the byte account.
void lru_touch(KWO_DS_TILE *t) {
  if (!t->lru_next || g_lru == t) return;
  lru_unlink(t);
  lru_push(t);
}

// Distance between neighbouring tiles in level pixels: the tile size without its two borders, so
// that adjacent tiles overlap. With 256 pixel tiles and a border of 1 the step is 254, and tiles
// start at 0, 254, 508 and so on. swr_pyramid_create refuses borders that would make this zero or
// negative.
int32_t step_x(const KWO_DS_IMAGE_CACHE *c) { return c->tile_width - 2 * c->border; }
int32_t step_y(const KWO_DS_IMAGE_CACHE *c) { return c->tile_height - 2 * c->border; }
// Halving rounds down at each level: a width of 1001 gives 500 at level 1 and 250 at level 2.
int32_t level_w(const KWO_DS_IMAGE_CACHE *c, int32_t l) { return c->width >> l; }
int32_t level_h(const KWO_DS_IMAGE_CACHE *c, int32_t l) { return c->height >> l; }

// Linear search of the level's own tile list. x and y are the level pixel at which the tile's
// content starts, border not counted, and so are multiples of the step; a position off that grid
// finds nothing.
KWO_DS_TILE *find_tile(const KWO_DS_IMAGE_CACHE *c, int32_t level, int32_t x, int32_t y) {
  for (KWO_DS_TILE *t = c->levels[level].head; t; t = t->ring_next)
    if (t->x == x && t->y == y) return t;
  return nullptr;
}

// Content, texture size and borders of one axis of the tile at pos.
void tile_axis(int32_t pos, int32_t step, int32_t tile, int32_t count, int32_t len, int32_t border, int32_t *content,
               int32_t *texture, int32_t *lo, int32_t *hi) {
  // The last tile on the axis takes what is left and gets a texture just large enough for it. With
  // length 600, step 254 and border 1, the tile at 508 has 92 pixels of content and a texture of
  // 128, the power of two at or above 94; its low border is 1 and its high border 0, because the
  // image ends there.
  if (pos / step + 1 >= count) {
    *content = len - pos;
    *texture = std::max(1, swr_pow2_at_least(int64_t{*content} + 2 * border));
  } else {
    *content = step;
    *texture = swr_pow2_at_least(tile);
  }
  *lo = pos > 0 ? border : 0;
  *hi = pos + *content + border < len ? border : len - pos - *content;
}

// Makes a tile with its geometry but no texture and puts it at the front of its level's list. It
// joins the resident ring later, when tile_load has given it pixels. Returns null when the
// allocation fails, with the level unchanged.
KWO_DS_TILE *tile_new(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, int32_t level, int32_t x, int32_t y, int action,
                      KWO_MSG_ERRSTATE *es) {
  auto *t = static_cast<KWO_DS_TILE *>(KWO_MemAllocErrstate(sizeof(KWO_DS_TILE), kTileUse, action, es));
  if (!t) return nullptr;
  // The zeros carry meaning: no texture, no copy, not loaded, not stale, and a null lru_next that
  // marks the tile as outside the ring.
  std::memset(t, 0, sizeof *t);
  t->context = ctx;
  t->cache = c;
  t->level = level;
  t->x = x;
  t->y = y;
  const KWO_DS_TILE_LEVEL &lv = c->levels[level];
  tile_axis(x, step_x(c), c->tile_width, lv.across, level_w(c, level), c->border, &t->content_width,
            &t->texture_width, &t->border_left, &t->border_right);
  tile_axis(y, step_y(c), c->tile_height, lv.down, level_h(c, level), c->border, &t->content_height,
            &t->texture_height, &t->border_bottom, &t->border_top);
  const float tw = static_cast<float>(t->texture_width), th = static_cast<float>(t->texture_height);
  // Texture coordinates leave the border texels out of the quad, so that linear filtering at a
  // seam reads the neighbour's pixels from the border. A tile 254 wide with a left border of 1 in
  // a 256 texture runs from 1/256 to 255/256.
  const float s0 = x > 0 ? c->border / tw : 0.0f, t0 = y > 0 ? c->border / th : 0.0f;
  const float s1 = (t->content_width + t->border_left) / tw, t1 = (t->content_height + t->border_bottom) / th;
  // Corners are in level 0 pixels, so tiles of different levels share one coordinate space and can
  // stand in for one another. At level 2 a tile at x 254 with 254 pixels of content spans 1016 to
  // 2032. The shift is done in 64 bits, as the scaled position may exceed 32.
  const float x0 = static_cast<float>(int64_t{x} << level), y0 = static_cast<float>(int64_t{y} << level);
  const float x1 = x0 + static_cast<float>(int64_t{t->content_width} << level);
  const float y1 = y0 + static_cast<float>(int64_t{t->content_height} << level);
  const float corners[4][3] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  const float coords[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
  std::memcpy(t->corners, corners, sizeof corners);
  std::memcpy(t->tex_coords, coords, sizeof coords);
  KWO_DS_TILE_LEVEL &l = c->levels[level];
  // The new tile becomes the list head; its own ring_prev stays null from the clearing above,
  // which marks the first entry.
  t->ring_next = l.head;
  if (l.head) l.head->ring_prev = t;
  l.head = t;
  return t;
}

// Frees a tile, its texture deleted in the tile's own context (made current
// through the context stack, which rebinds the previous one afterwards).
int tile_free(KWO_DS_TILE *t) {
  if (!t || !t->cache) return 0;
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(t->cache);
  // Must come before the tile's memory goes: unlinking reads the byte counts and the neighbours
  // from it.
  lru_unlink(t);
  if (t->copy) KWO_MemFree(t->copy);
  const SwrCardChoices &card = swr_card_choices();
  bool freed = false;
  if (t->texture) {
    KWO_DS_CONTEXT *own = t->context;
    // Texture names belong to a context, so the deletion needs the tile's own context current;
    // another context might use the same number for a different texture. When it cannot be made
    // current, the tile is still removed and the hook is told that no texture was deleted.
    if (own && own->dist && own->dist->MakeCurrent && own->dist->MakeCurrent(own, MSG_SUPPRESS, nullptr)) {
      swr_gl().DeleteTextures(1, &t->texture);
      if (card.tile_freed) card.tile_freed(t, true);
      freed = true;
      if (own->dist->ReleaseCurrent) own->dist->ReleaseCurrent(own, MSG_SUPPRESS, nullptr);
    }
  }
  // The hook runs once per freed tile, with true after a deletion and false otherwise, while the
  // tile is still readable and still in its level's list.
  if (!freed && card.tile_freed) card.tile_freed(t, false);
  KWO_DS_TILE_LEVEL &l = c->levels[t->level];
  if (t->ring_prev) t->ring_prev->ring_next = t->ring_next;
  if (t->ring_next) t->ring_next->ring_prev = t->ring_prev;
  // Advancing the head is what lets callers empty a level by freeing its head until none is left.
  if (l.head == t) l.head = t->ring_next;
  KWO_MemFree(t);
  return 1;
}

// Evicts least recently drawn unpinned textures until extra bytes fit the
// budget; pinned ones go to the head. Gives up once every tile was looked at
// without one being freed.
void make_room(uint64_t extra, int32_t megabytes) {
  // A budget of zero or less means no limit, so nothing is evicted.
  if (megabytes <= 0) return;
  const uint64_t budget = static_cast<uint64_t>(megabytes) << 20;
  int64_t kept = 0;
  // kept counts the pinned tiles passed since the last eviction. With three tiles, all pinned, the
  // ring turns three times, kept reaches g_lru_count and the loop ends with the account still over
  // budget; the load goes ahead regardless.
  while (g_lru && g_lru_bytes + extra > budget && kept < g_lru_count) {
    KWO_DS_TILE *oldest = g_lru->lru_prev;
    if (oldest->pinned) {
      g_lru = oldest;  // the ring turns: the pinned tile becomes the head
      ++kept;
    } else {
      tile_free(oldest);
      // The ring has become shorter, so the count of tiles looked at starts again.
      kept = 0;
    }
  }
}

// Uploads one tile's pixels, starting at (sx, sy) in the image, and enters the tile at the head of
// the ring with its new byte counts. Budget room is made for a first load; a reload replaces a
// texture that is already accounted for.
bool tile_load(KWO_DS_CONTEXT *ctx, KWO_DS_TILE *t, KWO_DS_IMAGE_CACHE *c, KWO_DS_IMAGE *im, int32_t pin,
               int32_t sx, int32_t sy, int32_t megabytes, int32_t interpolate, bool keep_copy, int action,
               KWO_MSG_ERRSTATE *es) {
  if (im->type == 0) im->type = TYP_BYTE;
  const bool fresh = t->texture == 0;
  const SwrTexelFormat f = swr_texel_format_for(ctx, im->type, im->channels, im->indexed, im->precision);
  // Once the cache has a texture format, its tiles are counted at that format's texel size; before
  // that, the size comes from the format chosen for this image.
  const int64_t texel = c->format ? c->texel_bytes : f.texel_bytes;
  const int64_t tex_bytes = int64_t{t->texture_width} * t->texture_height * texel;
  const int64_t cols = t->border_left + t->content_width + t->border_right;
  const int64_t rows = t->border_bottom + t->content_height + t->border_top;
  // The copy holds the content and its borders in the image's own type, not the padded texture.
  // For 256 by 256 pixels of 4 byte channels that is 262144 bytes.
  const int64_t copy_bytes = keep_copy ? cols * rows * im->channels * swr_type_size(im->type) : 0;
  // Done before the upload, so old textures are released before the new one is made. A tile joins
  // the ring at the end of its first load, so the one being loaded is not among the candidates for
  // eviction.
  if (fresh) make_room(static_cast<uint64_t>(tex_bytes + copy_bytes), megabytes);
  std::vector<UCHAR> kept;
  if (!swr_tile_upload(ctx, t, c, im, sx, sy, interpolate, action, es, keep_copy ? &kept : nullptr)) return false;
  const bool resident = t->lru_next != nullptr;
  // The old byte counts have to be subtracted before the lines below overwrite them; lru_push then
  // adds the new ones.
  if (resident) lru_unlink(t);
  if (t->copy) {
    KWO_MemFree(t->copy);
    t->copy = nullptr;
    t->copy_bytes = 0;
  }
  if (keep_copy) {
    t->copy = KWO_MemAllocErrstate(kept.size(), kCopyUse, action, es);
    if (t->copy) {
      std::memcpy(t->copy, kept.data(), kept.size());
      t->copy_bytes = static_cast<int32_t>(copy_bytes);
    }
  }
  t->texture_bytes = static_cast<int32_t>(tex_bytes);
  t->filter_serial = 0;  // new pixels are filtered again
  t->stale = 0;
  t->loaded = 0;
  // The pin is set by the first load; reloading a tile leaves its earlier setting in place.
  if (fresh) t->pinned = pin != 0;
  lru_push(t);
  // If a copy was asked for but could not be allocated, the load reports failure, although the
  // texture is in place and the tile is in the ring.
  return keep_copy ? t->copy != nullptr : true;
}

// The region must lie on the level's tile grid.
bool check_region(const KWO_DS_IMAGE_CACHE *c, int32_t x, int32_t y, int32_t w, int32_t h, int32_t level, int action,
                  KWO_MSG_ERRSTATE *es) {
  if (level < 0 || level >= c->level_count) {
    KWO_MessageSyscode2(KWO_M_GR2_IMAGETILELEVEL, 0, 0, action, es, c->level_count - 1);
    return false;
  }
  const int32_t lw = level_w(c, level), lh = level_h(c, level), b = c->border;
  const int32_t sx = step_x(c), sy = step_y(c);
  if (x < 0 || y < 0 || x > lw || y > lh) {
    KWO_MessageSyscode2(KWO_M_GR2_IMAGETILEPOS, 0, 0, action, es);
    return false;
  }
  // By this point the level is known to exist, and the start lies within the level.
  if (w <= 0 || h <= 0 || w > lw || h > lh) {
    KWO_MessageSyscode2(KWO_M_GR2_IMAGETILESIZE, 0, 0, action, es);
    return false;
  }
  // A region that starts inside the image includes the border before its first tile, so its start
  // plus the border must be a multiple of the step. With step 254 and border 1, a region for
  // column 1 starts at 253.
  if ((x > 0 && (x + b) % sx) || (y > 0 && (y + b) % sy)) {
    KWO_MessageSyscode2(KWO_M_GR2_IMAGETILELOC, 0, 0, action, es);
    return false;
  }
  // An end inside the image includes the border after the last tile: start 253 and width 256 end
  // at 509, and 509 less 1 is 508, twice the step. A region that reaches the image edge is exempt,
  // as the last tile may be of any size.
  if ((int64_t{x} + w < lw && (x + w - b) % sx) || (int64_t{y} + h < lh && (y + h - b) % sy)) {
    KWO_MessageSyscode2(KWO_M_GR2_IMAGETILEDIMS, 0, 0, action, es);
    return false;
  }
  return true;
}

struct Range {
  int32_t c0, c1, r0, r1;  // columns and rows, ends exclusive
};
// Turns a region that passed check_region into tile columns and rows by taking the borders off
// again. Start 253 and width 256 with step 254 and border 1 give c0 = 254 / 254 = 1, an end of 508
// and c1 = 2, which is column 1 alone.
Range region_range(const KWO_DS_IMAGE_CACHE *c, int32_t x, int32_t y, int32_t w, int32_t h, int32_t level) {
  const int32_t b = c->border, sx = step_x(c), sy = step_y(c);
  // There is no border beyond the image edge, so a region that reaches it keeps its full extent.
  const int64_t ex = int64_t{x} + w >= level_w(c, level) ? int64_t{x} + w : int64_t{x} + w - b;
  const int64_t ey = int64_t{y} + h >= level_h(c, level) ? int64_t{y} + h : int64_t{y} + h - b;
  Range r{};
  r.c0 = x > 0 ? (x + b) / sx : 0;
  r.r0 = y > 0 ? (y + b) / sy : 0;
  r.c1 = static_cast<int32_t>((ex + sx - 1) / sx);
  r.r1 = static_cast<int32_t>((ey + sy - 1) / sy);
  r.c1 = std::min(r.c1, c->levels[level].across);
  r.r1 = std::min(r.r1, c->levels[level].down);
  return r;
}

// Row-vector product: a applied first, then b.
void mat_mult(const double a[16], const double b[16], double out[16]) {
  // The result is built in a local array, so out may be the same matrix as a or b.
  double r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
      r[4 * i + j] = s;
    }
  std::memcpy(out, r, sizeof r);
}

// Projects a point through model view and projection to window coordinates, as OpenGL does: a
// division by w, then -1 to 1 mapped onto the viewport. With a viewport starting at 0 and 800
// wide, a normalised x of 0 lands on 400.
void to_window(const double p[3], const double mv[16], const double pm[16], const float vp[4], double out[2]) {
  double e[4], q[4];
  for (int j = 0; j < 4; ++j) e[j] = p[0] * mv[j] + p[1] * mv[4 + j] + p[2] * mv[8 + j] + mv[12 + j];
  for (int j = 0; j < 4; ++j) q[j] = e[0] * pm[j] + e[1] * pm[4 + j] + e[2] * pm[8 + j] + e[3] * pm[12 + j];
  // A w of zero is replaced by 1 to avoid dividing by zero.
  const double w = q[3] != 0 ? q[3] : 1;
  out[0] = (q[0] / w + 1) / 2 * vp[2] + vp[0];
  out[1] = (q[1] / w + 1) / 2 * vp[3] + vp[1];
}

// The level whose pixels come closest to screen pixels: mv maps image
// pixels (the image transform included).
int32_t level_for_view(const KWO_DS_IMAGE_CACHE *c, const double mv[16], const double pm[16], const float vp[4],
                       int32_t limit) {
  const double o[3] = {0, 0, 0}, px[3] = {static_cast<double>(c->width), 0, 0},
               py[3] = {0, static_cast<double>(c->height), 0};
  double wo[2], wx[2], wy[2];
  to_window(o, mv, pm, vp, wo);
  to_window(px, mv, pm, vp, wx);
  to_window(py, mv, pm, vp, wy);
  // Screen pixels per image pixel, measured along the image's two edges from its origin. The
  // larger value counts, so the axis shown in more detail decides the level.
  const double t = std::max(std::hypot(wx[0] - wo[0], wx[1] - wo[1]) / c->width,
                            std::hypot(wy[0] - wo[0], wy[1] - wo[1]) / c->height);
  int32_t top = c->level_count - 1;
  // A limit of n allows levels 0 to n - 1; zero or less sets no limit.
  if (limit > 0) top = std::min(top, limit - 1);
  if (t >= 0.5 || top <= 0) return 0;
  // Level i is taken for t from 0.5^(i+1) up to 0.5^i, so one of its pixels covers between half a
  // screen pixel and one, unless the top level stops the search. An image 1000 wide shown over 200
  // pixels has t = 0.2: below 0.25 but not below 0.125, so level 2.
  int32_t i = 1;
  while (i < top && t < std::pow(0.5, i + 1)) ++i;
  return i;
}

// What one visibility search carries through its recursion: the fixed level and planes, and the
// positions found so far.
struct Visible {
  const KWO_DS_IMAGE_CACHE *c;
  int32_t level;
  // Six planes of four coefficients each, in the space of level 0 image pixels.
  float planes[24];
  std::vector<int32_t> positions;  // x, y pairs in level pixels
};

// Splits a block of tiles into quarters and drops each one that lies wholly outside a frustum
// plane, so large hidden areas cost a single test. Positions come out quarter by quarter, not row
// by row.
void find_visible(Visible &v, int32_t col, int32_t row, int32_t cols, int32_t rows) {
  // Splitting a block one tile wide or high leaves quarters with no tiles; they end here.
  if (cols <= 0 || rows <= 0) return;
  // The block is tested in level 0 pixels, in whole steps, so an edge tile counts as if it were
  // full size.
  const double sx = step_x(v.c), sy = step_y(v.c), scale = std::ldexp(1.0, v.level);
  const double x0 = col * sx * scale, y0 = row * sy * scale;
  const double x1 = (col + cols) * sx * scale, y1 = (row + rows) * sy * scale;
  const double px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
  for (int p = 0; p < 6; ++p) {
    const float *q = v.planes + 4 * p;
    bool out = true;
    // A block is dropped when its four corners are all behind the same plane; the image lies at z
    // = 0, so the third coefficient has no effect. The test errs towards keeping: a block outside
    // near a frustum corner, but behind no single plane, still counts as visible.
    for (int k = 0; k < 4 && out; ++k) out = q[0] * px[k] + q[1] * py[k] + q[3] < 0;
    if (out) return;
  }
  if (cols == 1 && rows == 1) {
    v.positions.push_back(col * step_x(v.c));
    v.positions.push_back(row * step_y(v.c));
    return;
  }
  // An odd count gives the larger part to the second half, 5 columns becoming 2 and 3; the minimum
  // of 1 keeps a single column or row from splitting into nothing.
  const int32_t hc = std::max(cols / 2, 1), hr = std::max(rows / 2, 1);
  find_visible(v, col, row, hc, hr);
  find_visible(v, col + hc, row, cols - hc, hr);
  find_visible(v, col, row + hr, hc, rows - hr);
  find_visible(v, col + hc, row + hr, cols - hc, rows - hr);
}

// The view's level and its visible positions (mv maps image pixels).
int32_t visible_positions(const KWO_DS_IMAGE_CACHE *c, const double mv[16], const double pm[16], const float vp[4],
                          int32_t level, int32_t limit, std::vector<int32_t> *out) {
  // A level of zero or more is taken as asked, cut to the coarsest one that exists; a negative
  // level lets the view choose, and the limit matters in that case alone.
  const int32_t l = level >= 0 ? std::min(level, c->level_count - 1) : level_for_view(c, mv, pm, vp, limit);
  Visible v{};
  v.c = c;
  v.level = l;
  float mvf[16], pmf[16];
  for (int i = 0; i < 16; ++i) {
    mvf[i] = static_cast<float>(mv[i]);
    pmf[i] = static_cast<float>(pm[i]);
  }
  KWO_DSExtractFrustum(v.planes, mvf, pmf);
  // Room for 4096 tiles without reallocation; the vector grows if more are visible.
  v.positions.reserve(2 * 4096);
  find_visible(v, 0, 0, c->levels[l].across, c->levels[l].down);
  *out = std::move(v.positions);
  return l;
}

// The model view of a query: the image transform, then the model matrix.
void query_model_view(const KWO_DS_IMAGE_CACHE *c, const KWO_DS_TILE_VIEW *v, double mv[16]) {
  const double r[6] = {v->world_rect[0], v->world_rect[1], v->world_rect[2],
                       v->world_rect[3], v->world_rect[4], v->world_rect[2]};
  double im[16];
  swr_image_matrix(c, r, im);
  static const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The model matrix takes part when it is given and transform_mode is set; otherwise the image
  // transform stands alone.
  mat_mult(im, v->model_matrix && v->transform_mode ? v->model_matrix : kIdentity, mv);
}

// The check shared by the dispatch entries: null for a null cache, one that is not tiled as a
// pyramid, or one without levels.
KWO_DS_IMAGE_CACHE *pyramid(void *cache) {
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(cache);
  return c && c->tiling == 1 && c->levels ? c : nullptr;
}

// Lists the regions to load for a view, each with its borders and in the form check_region
// accepts. The array is newly allocated and goes to the caller. Null with a count of zero stands
// for nothing to load as well as for bad arguments or a failed allocation.
void *query_required_tiles(KWO_DS_CONTEXT *ctx, void *cache, int32_t *count, const void *viewp, const void *qp,
                           int action, KWO_MSG_ERRSTATE *es) {
  if (count) *count = 0;
  KWO_DS_IMAGE_CACHE *c = pyramid(cache);
  const auto *v = static_cast<const KWO_DS_TILE_VIEW *>(viewp);
  const auto *q = static_cast<const KWO_DS_TILE_QUERY *>(qp);
  if (!c || !v || !q || !v->projection_matrix) return nullptr;
  double mv[16];
  query_model_view(c, v, mv);
  std::vector<int32_t> pos;
  const int32_t l = visible_positions(c, mv, v->projection_matrix, v->viewport, q->level, q->level_limit, &pos);
  if (pos.empty()) return nullptr;
  std::vector<KWO_DS_TILE_REQUEST> out;
  const int32_t lw = level_w(c, l), b = c->border, sx = step_x(c), sy = step_y(c);
  const int32_t lh = level_h(c, l);
  for (size_t i = 0; i < pos.size(); i += 2) {
    const int32_t x = pos[i], y = pos[i + 1];
    KWO_DS_TILE *t = find_tile(c, l, x, y);
    // A tile is left out when it has a texture that is not stale, or when it is marked as loaded;
    // all_visible lists it regardless.
    if (!q->all_visible && t && ((t->texture && !t->stale) || t->loaded)) continue;
    // The same sizes as in tile_axis, worked out here because the tile may not exist yet. With
    // step 254, border 1 and level width 1000, the tile at 254 gives a request starting at 253
    // with width 256.
    const int32_t cw = x / sx + 1 >= c->levels[l].across ? lw - x : sx;
    const int32_t ch = y / sy + 1 >= c->levels[l].down ? lh - y : sy;
    const int32_t left = x > 0 ? b : 0, bottom = y > 0 ? b : 0;
    const int32_t right = x + cw + b < lw ? b : lw - cw - x, top = y + ch + b < lh ? b : lh - ch - y;
    out.push_back({x - left, y - bottom, cw + left + right, ch + bottom + top, l});
    // Marking makes the next query skip these tiles while their pixels are on the way. Missing
    // tiles are created to hold the mark; tile_load clears it when the pixels arrive.
    if (q->mark) {
      if (!t) t = tile_new(ctx, c, l, x, y, action, es);
      if (!t) return nullptr;
      t->loaded = 1;
    }
  }
  if (out.empty()) return nullptr;
  auto *rec = static_cast<KWO_DS_TILE_REQUEST *>(
      KWO_MemAllocErrstate(out.size() * sizeof(KWO_DS_TILE_REQUEST), kRequestUse, action, es));
  if (!rec) return nullptr;
  std::memcpy(rec, out.data(), out.size() * sizeof(KWO_DS_TILE_REQUEST));
  if (count) *count = static_cast<int32_t>(out.size());
  return rec;
}

// The tile load: every tile the region covers, from its own place in the
// region's pixels.
int load_tiles(KWO_DS_CONTEXT *ctx, void *cache, const void *ap, int action, KWO_MSG_ERRSTATE *es) {
  KWO_DS_IMAGE_CACHE *c = pyramid(cache);
  const auto *a = static_cast<const KWO_DS_TILE_LOAD *>(ap);
  if (!c || !a || !a->image) return 0;
  const KWO_DS_TILE_REQUEST &g = a->region;
  if (!check_region(c, g.x, g.y, g.width, g.height, g.level, action, es)) return 0;
  // The image must match the region exactly, since the offsets below assume one image pixel per
  // level pixel.
  if (a->image->width != g.width || a->image->height != g.height) {
    KWO_MessageSyscode2(KWO_M_GR2_IMAGETILEDATADIMS, 0, 0, action, es);
    return 0;
  }
  const Range r = region_range(c, g.x, g.y, g.width, g.height, g.level);
  const SwrCardChoices &card = swr_card_choices();
  // Unless the hook decides otherwise, a copy of the pixels is kept when a shader is set.
  const bool keep_copy = card.keeps_copy ? card.keeps_copy(ctx, a) : a->shader != 0;
  int32_t sy = 0;
  for (int32_t row = r.r0; row < r.r1; ++row) {
    int32_t sx = 0, advance_y = 0;
    for (int32_t col = r.c0; col < r.c1; ++col) {
      const int32_t x = col * step_x(c), y = row * step_y(c);
      KWO_DS_TILE *t = find_tile(c, g.level, x, y);
      if (!t) t = tile_new(ctx, c, g.level, x, y, action, es);
      // A failure ends the load at once; tiles loaded before it keep their new pixels.
      if (!t || !tile_load(ctx, t, c, a->image, a->no_free, sx, sy, a->cache_megabytes, a->interpolate, keep_copy,
                           action, es))
        return 0;
      // Moves to the next tile's first pixel, which is its border and overlaps this tile. With
      // step 254 and border 1, the tile at 0 advances by 253, because its own pixels start without
      // a border; later tiles advance by the full 254.
      sx += t->content_width - (t->x == 0 ? c->border : 0);
      advance_y = t->content_height - (t->y == 0 ? c->border : 0);
    }
    // The tiles of a row share one height, so the value from the last column serves for the whole
    // row.
    sy += advance_y;
  }
  return 1;
}

// The tile of a one-tile region, found (or with create, made).
KWO_DS_TILE *single_tile(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, const KWO_DS_TILE_REQUEST *g, bool create,
                         bool *ok, int action, KWO_MSG_ERRSTATE *es) {
  *ok = false;
  if (g->width > c->tile_width || g->height > c->tile_height) {
    KWO_MessageSyscode2(KWO_M_GR2_IMAGENOMULTITILES, 0, 0, action, es, "TileDataLoaded");
    return nullptr;
  }
  if (!check_region(c, g->x, g->y, g->width, g->height, g->level, action, es)) return nullptr;
  const int32_t b = c->border;
  // Goes from the region's start, border included, to the tile's own position: 253 with border 1
  // becomes 254.
  const int32_t x = g->x > 0 ? g->x + b - ((g->x + b) % step_x(c)) : 0;
  const int32_t y = g->y > 0 ? g->y + b - ((g->y + b) % step_y(c)) : 0;
  KWO_DS_TILE *t = find_tile(c, g->level, x, y);
  if (!t && create) t = tile_new(ctx, c, g->level, x, y, action, es);
  *ok = !create || t;
  return t;
}

// Marks a tile as loaded without giving it pixels, creating it if needed, so that
// query_required_tiles stops asking for it.
int tile_data_loaded(KWO_DS_CONTEXT *ctx, void *cache, const void *gp, int action, KWO_MSG_ERRSTATE *es) {
  KWO_DS_IMAGE_CACHE *c = pyramid(cache);
  const auto *g = static_cast<const KWO_DS_TILE_REQUEST *>(gp);
  if (!c || !g) return 0;
  bool ok = false;
  KWO_DS_TILE *t = single_tile(ctx, c, g, true, &ok, action, es);
  if (!t) return 0;
  t->loaded = 1;
  return 1;
}

int tile_data_loaded_no_context(KWO_DS_CONTEXT *, void *cache, const void *gp, int action, KWO_MSG_ERRSTATE *es) {
  KWO_DS_IMAGE_CACHE *c = pyramid(cache);
  const auto *g = static_cast<const KWO_DS_TILE_REQUEST *>(gp);
  if (!c || !g) return 0;
  bool ok = false;
  // Looks without creating, so no context is needed and the cache stays as it was.
  const KWO_DS_TILE *t = single_tile(nullptr, c, g, false, &ok, action, es);
  // The mark alone is not enough here: a tile without a texture counts when it is marked and also
  // holds a copy of its pixels.
  return t && (t->texture || (t->loaded && t->copy)) ? 1 : 0;
}

// Frees either the whole pyramid's tiles, ignoring the rectangle and level, or those in a region
// on the tile grid. Pinning guards against eviction by budget, not against this call.
int free_tiles(KWO_DS_CONTEXT *, void *cache, const void *rectp, int32_t level, int32_t all, int action,
               KWO_MSG_ERRSTATE *es) {
  KWO_DS_IMAGE_CACHE *c = pyramid(cache);
  if (!c) return 0;
  if (all) {
    for (int32_t l = 0; l < c->level_count; ++l)
      while (c->levels[l].head) tile_free(c->levels[l].head);
    // With no tile left, the next load sizes its textures by its own image's format again.
    c->format = 0;
    return 1;
  }
  const auto *g = static_cast<const int32_t *>(rectp);
  if (!g || !check_region(c, g[0], g[1], g[2], g[3], level, action, es)) return 0;
  const Range r = region_range(c, g[0], g[1], g[2], g[3], level);
  for (int32_t row = r.r0; row < r.r1; ++row)
    for (int32_t col = r.c0; col < r.c1; ++col)
      if (KWO_DS_TILE *t = find_tile(c, level, col * step_x(c), row * step_y(c))) tile_free(t);
  return 1;
}

// Marks the visible tiles of the view's level stale and frees every other.
void prune_invisible_tiles(KWO_DS_CONTEXT *, void *cache, const void *viewp, const void *qp, int,
                           KWO_MSG_ERRSTATE *) {
  KWO_DS_IMAGE_CACHE *c = pyramid(cache);
  const auto *v = static_cast<const KWO_DS_TILE_VIEW *>(viewp);
  const auto *q = static_cast<const KWO_DS_TILE_QUERY *>(qp);
  if (!c || !v || !q || !v->projection_matrix) return;
  double mv[16];
  query_model_view(c, v, mv);
  std::vector<int32_t> pos;
  const int32_t l = visible_positions(c, mv, v->projection_matrix, v->viewport, q->level, q->level_limit, &pos);
  for (size_t i = 0; i < pos.size(); i += 2)
    if (KWO_DS_TILE *t = find_tile(c, l, pos[i], pos[i + 1])) {
      // A stale tile keeps its texture and can still be drawn, but queries ask for it again until
      // tile_load clears the flag. The loaded mark has to go too, as it would hide the tile from
      // those queries.
      t->stale = 1;
      t->loaded = 0;
    }
  for (int32_t k = 0; k < c->level_count; ++k)
    for (KWO_DS_TILE *t = c->levels[k].head; t;) {
      // Read before the tile is freed, as the link lives in the tile.
      KWO_DS_TILE *next = t->ring_next;
      if (!t->stale) tile_free(t);
      t = next;
    }
}

// A coarser loaded tile covering the tile at (x, y) of level, and the
// texture coordinates of that area in it.
const KWO_DS_TILE *find_coarser(const KWO_DS_IMAGE_CACHE *c, const KWO_DS_TILE *fine, float st[4][2]) {
  const int32_t col = fine->x / step_x(c), row = fine->y / step_y(c);
  for (int32_t i = fine->level + 1; i < c->level_count; ++i) {
    const int k = i - fine->level;
    // Level sizes round down, so a coarser level can have fewer columns than the shift suggests;
    // its last tile then serves.
    const int32_t cc = std::min(col >> k, c->levels[i].across - 1), cr = std::min(row >> k, c->levels[i].down - 1);
    const KWO_DS_TILE *t = find_tile(c, i, cc * step_x(c), cr * step_y(c));
    if (!t || !t->texture) continue;
    // Level-0 corners of the fine tile in the coarse tile's texels.
    const double scale = std::ldexp(1.0, i);
    // For step 254 and border 1, the level 0 tile from 254 to 508 covers 127 to 254 in the level 1
    // tile at 0, which is 127/256 to 254/256 of a 256 texture. Clamping to the content keeps
    // coordinates out of the texture's padding.
    for (int q = 0; q < 4; ++q) {
      const double px = fine->corners[q][0] / scale - t->x, py = fine->corners[q][1] / scale - t->y;
      const double s = (t->border_left + std::clamp(px, 0.0, double(t->content_width))) / t->texture_width;
      const double u = (t->border_bottom + std::clamp(py, 0.0, double(t->content_height))) / t->texture_height;
      st[q][0] = static_cast<float>(s);
      st[q][1] = static_cast<float>(u);
    }
    return t;
  }
  return nullptr;
}

// Draws the tile's four corners. A null st sends no texture coordinates; a non-null host matrix is
// applied to the corners here, otherwise placing them is left to the current OpenGL matrices.
void emit_quad(const KWO_DS_TILE *t, const float st[4][2], const double *host) {
  const KwoGL &gl = swr_gl();
  gl.Begin(GL_QUADS);
  for (int k = 0; k < 4; ++k) {
    if (st) gl.TexCoord2f(st[k][0], st[k][1]);
    double v[3] = {t->corners[k][0], t->corners[k][1], t->corners[k][2]};
    if (host) KWO_MMPointMatMult_d(v, v, 1, host, 0);
    gl.Vertex3dv(v);
  }
  gl.End();
}

// The geometry tile's quad textured from src.
// bound: the texture to draw with is bound already (shaded on the card).
void textured_quad(const KWO_DS_TILE *src, const KWO_DS_TILE *geometry, const float st[4][2], float alpha, GLint filter,
                   const double *host, bool bound = false) {
  const KwoGL &gl = swr_gl();
  gl.Enable(GL_TEXTURE_2D);
  gl.Color4f(1, 1, 1, alpha);
  if (!bound) gl.BindTexture(GL_TEXTURE_2D, src->texture);
  // Filter settings belong to the bound texture object, so they are set after the bind and apply
  // to shaded textures as well.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  emit_quad(geometry, st, host);
}

// TILE_SHOW_BOUNDARIES: the tile's outline, untextured.
void outline_quad(const KWO_DS_TILE *t, const double *host) {
  const KwoGL &gl = swr_gl();
  gl.Disable(GL_TEXTURE_2D);
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  emit_quad(t, nullptr, host);
  // Polygon mode is global OpenGL state; without this reset the next tiles would be drawn as
  // outlines too.
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

}  // namespace

uint64_t swr_tile_account_bytes() { return g_lru_bytes; }
// For changes to a resident tile's byte counts made outside this file; delta must equal the change
// in the tile's fields, since lru_unlink later subtracts those. A negative delta works through
// unsigned wraparound.
void swr_tile_account_change(int64_t delta) { g_lru_bytes += static_cast<uint64_t>(delta); }
KWO_DS_TILE *swr_tile_ring_head() { return g_lru; }
// Turns the ring without relinking any tile; null or a tile outside the ring is ignored. The tile
// before the new head becomes the next candidate for eviction.
void swr_tile_ring_set_head(KWO_DS_TILE *head) {
  if (head && head->lru_next) g_lru = head;
}
int swr_tile_evict(KWO_DS_TILE *t) { return tile_free(t); }

// Sets up the level table of a pyramid without any tiles or textures; these appear as regions are
// loaded, queried or drawn. Returns null when the border is too wide or memory runs out.
void *swr_pyramid_create(KWO_DS_CONTEXT *, const KWO_DS_IMAGE *image, const void *world,
                         const KWO_DS_IMAGE_CACHE_ARGS *a, int action, KWO_MSG_ERRSTATE *es) {
  const int32_t m = swr_max_texture_size();
  const int32_t tw = std::min(std::max(image->tile_width, 1), m), th = std::min(std::max(image->tile_height, 1), m);
  const int32_t b = std::max(image->border, 0);
  // A border of half a tile or more leaves no step to advance by.
  if (tw - 2 * b <= 0 || th - 2 * b <= 0) {
    // The message carries the largest border that would fit: 127 for 256 pixel tiles, which leaves
    // a step of 2.
    KWO_MessageSyscode2(KWO_M_GR2_IMAGETILEBORDER, 0, 0, action, es, std::max((std::min(tw, th) - 1) / 2, 0));
    return nullptr;
  }
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(KWO_MemAllocErrstate(sizeof(KWO_DS_IMAGE_CACHE), kCacheUse, action, es));
  if (!c) return nullptr;
  std::memset(c, 0, sizeof *c);
  c->width = image->width;
  c->height = image->height;
  c->channels = image->channels;
  c->tiling = 1;
  c->tile_width = tw;
  c->tile_height = th;
  c->border = b;
  c->level_count = 1;
  // Levels are added until the image fits one tile or a side is down to 1. An image of 1000 by 600
  // with 256 pixel tiles goes through 500 by 300 to 250 by 150, three levels; one of 5000 by 1
  // stays at a single level of many tiles.
  for (int32_t w = c->width, h = c->height; (w > tw || h > th) && w > 1 && h > 1; w >>= 1, h >>= 1) ++c->level_count;
  c->levels = static_cast<KWO_DS_TILE_LEVEL *>(
      KWO_MemAllocErrstate(sizeof(KWO_DS_TILE_LEVEL) * c->level_count, kLevelUse, action, es));
  if (!c->levels) {
    KWO_MemFree(c);
    return nullptr;
  }
  for (int32_t l = 0; l < c->level_count; ++l) {
    c->levels[l].head = nullptr;
    // Tiles per axis, rounded up: 1000 pixels at a step of 254 take 4. This relies on the size,
    // tile size and border stored above.
    c->levels[l].across = std::max(1, (level_w(c, l) + step_x(c) - 1) / step_x(c));
    c->levels[l].down = std::max(1, (level_h(c, l) + step_y(c) - 1) / step_y(c));
  }
  c->source = *image;
  // The image description is kept, but not its pixel pointer: pixels come in through load_tiles,
  // and the caller's buffer need not outlive this call.
  c->source.data = nullptr;
  c->blend = a->blend;
  c->channel_mask = a->channel_mask;
  c->flip = a->flip;
  c->shader = a->shader;
  c->filter = a->interpolate;
  if (world) std::memcpy(c->world_rect, world, sizeof c->world_rect);
  return c;
}

// Frees the tiles and their textures; the level table and the cache itself are left to the caller.
void swr_pyramid_free_all(KWO_DS_CONTEXT *, KWO_DS_IMAGE_CACHE *c) {
  if (!c->levels) return;
  for (int32_t l = 0; l < c->level_count; ++l)
    while (c->levels[l].head) tile_free(c->levels[l].head);
}

// Draws the visible tiles of one level. Each tile tries its own texture, then a coarser one, then
// finer ones from the hook, then a fallback texture, and last the plain tile colour.
void swr_pyramid_draw(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, const KWO_DS_DRAW_IMAGE_ARGS *a, const double *host) {
  const KwoGL &gl = swr_gl();
  double mv[16], pm[16];
  GLint ivp[4];
  if (host)
    std::memcpy(mv, host, sizeof mv);
  else
    gl.GetDoublev(GL_MODELVIEW_MATRIX, mv);
  gl.GetDoublev(GL_PROJECTION_MATRIX, pm);
  gl.GetIntegerv(GL_VIEWPORT, ivp);
  const float vp[4] = {float(ivp[0]), float(ivp[1]), float(ivp[2]), float(ivp[3])};
  std::vector<int32_t> pos;
  // The matrix used for choosing tiles has to be the one that places the quads: the host's when
  // given, otherwise the one OpenGL holds.
  const int32_t l = visible_positions(c, mv, pm, vp, a->level, a->level_limit, &pos);
  const auto *tc = reinterpret_cast<const igColor *>(ctx->tileColor);
  // The tile colour brings its own alpha when its flag says so; otherwise the context's alpha
  // applies.
  const float fill[4] = {tc->color[0] / 255.0f, tc->color[1] / 255.0f, tc->color[2] / 255.0f,
                         (tc->flags & IG_COLOR_ALPHA) ? tc->color[3] / 255.0f : ctx->alpha};
  const GLint filter = a->interpolate ? GL_LINEAR : GL_NEAREST;
  for (size_t i = 0; i < pos.size(); i += 2) {
    KWO_DS_TILE *t = find_tile(c, l, pos[i], pos[i + 1]);
    // Even a tile without pixels is needed for its corners. It has neither a texture nor the
    // loaded mark, so queries keep asking for it.
    if (!t) t = tile_new(ctx, c, l, pos[i], pos[i + 1], MSG_SUPPRESS, nullptr);
    if (!t) {
      KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, a->action, a->errstate, "NULL tile pointer in Draw");
      break;
    }
    const SwrCardChoices &card = swr_card_choices();
    float st[4][2];
    const KWO_DS_TILE *src = t->texture        ? t
                             : card.coarser_tile ? card.coarser_tile(c, l, t->x, t->y, st)
                                                 : find_coarser(c, t, st);
    // A tile drawn with its own texture goes through the shader: on the
    // card when it can, else the FILTER method refreshes the texture.
    auto shade = [&](KWO_DS_TILE *own, bool may_evict) {
      // False tells textured_quad to bind the tile's texture itself, with or without filtering;
      // true means the hook has left a shaded texture bound.
      if (!a->shader) return false;
      if (card.bind_shaded_tile && card.bind_shaded_tile(ctx, c, own, a, may_evict)) return true;
      swr_image_filter(ctx, c, own, a->shader, a->shader_is_chain, a->shader_serial, a->interpolate, a->action,
                       a->errstate);
      return false;
    };
    const bool bound = src == t && shade(t, true);
    // Shading can leave the cache doomed; this is checked before the tile is used again.
    if (c->doomed) break;
    if (src) {
      textured_quad(src, t, src == t ? t->tex_coords : st, ctx->alpha, filter, host, bound);
      if (src == t) lru_touch(t);
      if (a->show_boundaries) outline_quad(t, host);
      continue;
    }
    // Loaded tiles one or two levels finer stand in with their own corners.
    const KWO_DS_TILE *finer[16] = {};
    int32_t finer_level = 0;
    const int32_t n = card.finer_tiles ? card.finer_tiles(c, l, t->x, t->y, finer, &finer_level) : 0;
    for (int32_t k = 0; k < n; ++k) {
      const KWO_DS_TILE *f = finer[k];
      if (!f || !f->texture) continue;
      // Eviction is not allowed here, since it could free tiles that the rest of the finer array
      // still points to.
      const bool finer_bound = shade(const_cast<KWO_DS_TILE *>(f), false);
      if (c->doomed) return;
      textured_quad(f, f, f->tex_coords, ctx->alpha, filter, host, finer_bound);
      lru_touch(const_cast<KWO_DS_TILE *>(f));
      if (a->show_boundaries) outline_quad(f, host);
    }
    if (n) continue;
    if (card.fallback_texture && card.fallback_texture(ctx, c, l, t, st)) {
      // The hook has filled st and left its texture bound, so the tile passes only its corners
      // here.
      textured_quad(t, t, st, ctx->alpha, filter, host, true);
      if (a->show_boundaries) outline_quad(t, host);
      continue;
    }
    gl.Disable(GL_TEXTURE_2D);
    gl.Color4fv(fill);
    emit_quad(t, nullptr, host);
    if (a->show_boundaries) outline_quad(t, host);
  }
  c->filter = a->interpolate;
}

// Reads a region back as one array of 4 channel pixels without the outer borders. A region of one
// tile returns that tile's array directly; larger ones are assembled from their tiles.
void *swr_pyramid_read(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, const KWO_DS_READ_FILTERED_ARGS *a, int action,
                       KWO_MSG_ERRSTATE *es) {
  if (!check_region(c, a->x, a->y, a->width, a->height, a->level, action, es)) return nullptr;
  const Range r = region_range(c, a->x, a->y, a->width, a->height, a->level);
  const int32_t b = c->border, sx = step_x(c), sy = step_y(c);
  const int32_t lw = level_w(c, a->level), lh = level_h(c, a->level);
  // A border is taken off on each side that lies inside the image: start 253 and width 256 in a
  // level 1000 wide leave 254 pixels.
  const int32_t rw = a->width - (a->x > 0 ? b : 0) - (a->x + a->width < lw ? b : 0);
  const int32_t rh = a->height - (a->y > 0 ? b : 0) - (a->y + a->height < lh ? b : 0);
  const int type = swr_output_type(a->output_type);
  const int32_t gl_type = swr_output_gl_type(a->output_type);
  const bool single = r.c1 - r.c0 == 1 && r.r1 - r.r0 == 1;
  KWO_VARIABLE *result = nullptr;
  char *out = nullptr;
  if (!single) {
    const KWO_MEMINT dims[3] = {4, std::max(rw, 1), std::max(rh, 1)};
    // Zero filled, so areas whose tiles have no texture read as zeros.
    out = KWO_MakeTempArrayErrstate(type, 3, dims, KWO_ARR_INI_ZERO, &result, action, es);
    if (!out) return nullptr;
  }
  const int esz = swr_type_size(type);
  for (int32_t row = r.r0; row < r.r1; ++row)
    for (int32_t col = r.c0; col < r.c1; ++col) {
      KWO_DS_TILE *t = find_tile(c, a->level, col * sx, row * sy);
      if (!t || !t->texture) continue;  // zeros where nothing is loaded
      const SwrCardChoices &card = swr_card_choices();
      KWO_VARIABLE *part = card.read_tile ? card.read_tile(ctx, c, t, a, action, es)
                           : a->shader    ? swr_image_filter_read(ctx, c, t, a, action, es)
                                          : swr_read_tile(t, type, gl_type, action, es);
      if (!part) {
        // A failed tile fails the whole read, and the partly filled array is released.
        if (result) KWO_Deltmp(result);
        return nullptr;
      }
      lru_touch(t);
      if (single) return part;
      // Offset of the tile's content from that of the region's first tile; with a step of 254, the
      // second column starts at 254.
      const int32_t ox = t->x - r.c0 * sx, oy = t->y - r.r0 * sy;
      const int32_t pw = static_cast<int32_t>(part->value.arr->dim[1]), ph = static_cast<int32_t>(part->value.arr->dim[2]);
      // Rows are cut to the width of the result, so a part wider than the space left cannot run
      // into the next row.
      const int32_t n = std::min(pw, rw - ox);
      const auto *src = reinterpret_cast<const char *>(part->value.arr->data);
      for (int32_t y = 0; y < ph && oy + y < rh; ++y)
        if (n > 0)
          std::memcpy(out + ((static_cast<size_t>(oy) + y) * rw + ox) * 4 * esz,
                      src + static_cast<size_t>(y) * pw * 4 * esz, static_cast<size_t>(n) * 4 * esz);
      KWO_Deltmp(part);
    }
  return result;
}

// Fills the dispatch slots. Some slot names differ from the work behind them: DrawTiles takes in
// pixels, and GetVisibleTiles marks visible tiles stale and frees others. Drawing goes through
// swr_pyramid_draw instead.
void swr_install_tiles(DIST *t) {
  t->QueryRequiredTiles = query_required_tiles;
  t->DrawTiles = load_tiles;
  t->TileDataLoaded = tile_data_loaded;
  t->TileDataLoadedNoContext = tile_data_loaded_no_context;
  t->FreeTiles = free_tiles;
  t->GetVisibleTiles = prune_invisible_tiles;
}

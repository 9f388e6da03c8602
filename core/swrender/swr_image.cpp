// Image caches: an image cut into texture tiles (a grid of maximum-size
// tiles with borders when it is filtered, else an exact fit of power-of-two
// tiles), new pixel values loaded into the same tiles, and the tiles drawn
// as textured quadrilaterals in the scene. Tiled pyramids are in
// swr_tiles.cpp, pixel caches in swr_pixel.cpp.
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo/ds_services.h"
#include "swrender/swr.h"
#include "swrender/swr_image.h"

namespace {

// Cuts an image into OpenGL textures and handles their refill, drawing, read-back and release.
// Creation either hands over to the pixel or pyramid code or plans tile positions per axis, then
// makes one linked tile per grid cell; loading stages the tile's pixels in a padded buffer and
// uploads them. Tiles hang in one list, row by row, and the loops over a level count across times
// down along it, so links and counts must agree. The cache also carries the texel format fixed by
// its first tile and the filter last applied. Drawing marks the cache busy, and a destroy request
// arriving meanwhile is put off until the draw ends.
const char *const kCacheUse = "Mesa image cache";
const char *const kLevelUse = "Mesa tile level cache";
const char *const kTileUse = "Mesa tile cache";
const char *const kStaging = "Mesa image texels";


// Corners and texture coordinates from the tile's place and borders.
void tile_geometry(KWO_DS_TILE *t, int32_t border) {
  // Texture sizes are taken as floats so that the divisions below give fractions of the texture
  // rather than integer quotients.
  const float tw = static_cast<float>(t->texture_width), th = static_cast<float>(t->texture_height);
  // A tile at the image's left or bottom edge has no border there and starts at 0. With a 512
  // texel texture and border 1, a tile at x = 510 starts at 1/512, which skips the border column.
  const float s0 = t->x > 0 ? border / tw : 0.0f, t0 = t->y > 0 ? border / th : 0.0f;
  // The end coordinate stops where the content stops, before the right or top border and the
  // padding: 490 content columns after a border of 1 end at 491/512.
  const float s1 = (t->content_width + t->border_left) / tw, t1 = (t->content_height + t->border_bottom) / th;
  const float x0 = static_cast<float>(t->x), y0 = static_cast<float>(t->y);
  const float x1 = x0 + t->content_width, y1 = y0 + t->content_height;
  // Corners are in image pixels, z 0, counter-clockwise from the lower left. The texture
  // coordinates below keep the same order, because draw_image pairs them by index.
  const float c[4][3] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  const float s[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
  std::memcpy(t->corners, c, sizeof c);
  std::memcpy(t->tex_coords, s, sizeof s);
}

// Allocates a zeroed tile and links it through tail before its texture exists, so a failure in the
// later load still leaves it where free_tiles finds it. The zeroed ring_next ends the list until
// the next tile is linked. On a failed allocation the list is unchanged.
KWO_DS_TILE *new_tile(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, int32_t x, int32_t y, int32_t cw, int32_t ch,
                      int32_t tw, int32_t th, KWO_DS_TILE **tail, int action, KWO_MSG_ERRSTATE *es) {
  auto *t = static_cast<KWO_DS_TILE *>(KWO_MemAllocErrstate(sizeof(KWO_DS_TILE), kTileUse, action, es));
  if (!t) return nullptr;
  std::memset(t, 0, sizeof *t);
  t->context = ctx;
  t->cache = c;
  t->x = x;
  t->y = y;
  t->content_width = cw;
  t->content_height = ch;
  t->texture_width = tw;
  t->texture_height = th;
  const int32_t b = c->border;
  t->border_left = x > 0 ? b : 0;
  t->border_bottom = y > 0 ? b : 0;
  // The right and top borders shrink to what the image still has. When the last tile holds fewer
  // pixels than the border, its neighbour gets just those, and a tile ending at the image's edge
  // gets 0, so staging does not read past the image.
  t->border_right = x + cw + b < c->width ? b : c->width - x - cw;
  t->border_top = y + ch + b < c->height ? b : c->height - y - ch;
  // Must follow the border assignments, since the texture coordinates are computed from
  // border_left and border_bottom.
  tile_geometry(t, b);
  *tail = t;
  return t;
}

// The pixels of the stored region of a tile, pixel interleaved, in the
// lower-left corner of a texture-sized buffer with its edges repeated.
bool stage_tile(const KWO_DS_IMAGE *im, const KWO_DS_TILE *t, int32_t sx, int32_t sy, int32_t border,
                std::vector<UCHAR> &out) {
  // es is the byte size of one channel value and px that of one whole pixel.
  const int es = swr_type_size(im->type), ch = im->channels;
  const size_t px = static_cast<size_t>(es) * ch;
  const int32_t cols = t->border_left + t->content_width + t->border_right;
  const int32_t rows = t->border_bottom + t->content_height + t->border_top;
  // The region with its borders must lie wholly inside the image; a false return lets load_tile
  // report the error before a texture is touched.
  if (sx < 0 || sy < 0 || sx + cols > im->width || sy + rows > im->height || !im->data) return false;
  if (im->interleave < 0 || im->interleave > 2) return false;
  // Rows in the buffer are as long as the texture, not the stored region, so the buffer can be
  // uploaded as it is. The parts not written below stay zero.
  const size_t trow = px * t->texture_width;
  out.assign(trow * t->texture_height, 0);
  const auto *src = static_cast<const UCHAR *>(im->data);
  for (int32_t r = 0; r < rows; ++r) {
    UCHAR *dst = out.data() + r * trow;
    // The row is held in 64 bits so that the offset products with the stride do not overflow for
    // large images.
    const int64_t y = sy + r;
    if (im->interleave == 0) {
      std::memcpy(dst, src + y * im->stride + sx * px, cols * px);
      continue;
    }
    for (int32_t c = 0; c < ch; ++c) {
      // Line: each row holds one line per channel; plane: a plane per channel.
      const UCHAR *line = im->interleave == 1 ? src + (y * ch + c) * im->stride
                                              : src + (int64_t{c} * im->height + y) * im->stride;
      // Line and plane layouts keep a channel's values side by side, so they are scattered one by
      // one to every px-th byte, offset by the channel.
      for (int32_t i = 0; i < cols; ++i) std::memcpy(dst + i * px + c * es, line + (sx + i) * es, es);
    }
  }
  // At least one texel is repeated even without a border, because linear filtering at the
  // content's edge would otherwise mix in the zero padding. With 491 stored columns in a 512 texel
  // texture and border 1, column 491 becomes a copy of column 490.
  const int32_t rep = std::max(border, 1);
  if (cols < t->texture_width) {
    const int32_t n = std::min(rep, t->texture_width - cols);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t k = 0; k < n; ++k)
        std::memcpy(out.data() + r * trow + (cols + k) * px, out.data() + r * trow + (cols - 1) * px, px);
  }
  // Rows are repeated after the columns and over the full texture width, so the corner beyond both
  // edges is filled too.
  if (rows < t->texture_height) {
    const int32_t n = std::min(rep, t->texture_height - rows);
    for (int32_t k = 0; k < n; ++k) std::memcpy(out.data() + (rows + k) * trow, out.data() + (rows - 1) * trow, trow);
  }
  return true;
}

// Fills (or refills) a tile's texture from the image at source pixel (sx, sy).
// With keep, the stored region (pixel interleaved, borders included) is
// also handed back.
bool load_tile(KWO_DS_CONTEXT *ctx, KWO_DS_TILE *t, KWO_DS_IMAGE_CACHE *c, KWO_DS_IMAGE *im, int32_t sx, int32_t sy,
               int32_t interpolate, int action, KWO_MSG_ERRSTATE *es, std::vector<UCHAR> *keep = nullptr) {
  // An image with no type set is read as bytes; this is written back to the caller's descriptor.
  if (im->type == 0) im->type = TYP_BYTE;
  // The format is chosen once, by the first tile loaded, and then shared by the cache's tiles and
  // by later refills. This is why set_image_data insists on the same type and channel count.
  if (!c->format) {
    const SwrTexelFormat f = swr_texel_format_for(ctx, im->type, im->channels, im->indexed, im->precision);
    c->format = f.format;
    c->internal_format = f.internal_format;
    c->data_type = f.data_type;
    c->texel_bytes = f.texel_bytes;
    c->source.channels = im->channels;
    c->source.type = im->type;
    c->source.indexed = im->indexed;
    c->source.interleave = im->interleave;
    c->source.precision = im->precision;
  }
  c->channels = im->channels;
  std::vector<UCHAR> staged;
  if (!stage_tile(im, t, sx, sy, c->border, staged)) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, es, "image region outside its pixels");
    return false;
  }
  // The staged rows are texture_width pixels long; the copy handed back is packed to the stored
  // columns, without the padding.
  if (keep) {
    const size_t px = static_cast<size_t>(swr_type_size(im->type)) * im->channels;
    const size_t cols = t->border_left + t->content_width + t->border_right;
    const size_t rows = t->border_bottom + t->content_height + t->border_top;
    keep->resize(cols * rows * px);
    for (size_t r = 0; r < rows; ++r)
      std::memcpy(keep->data() + r * cols * px, staged.data() + r * px * t->texture_width, cols * px);
  }
  // Colour indices (alone or with alpha) go up as RGB(A) through the colour
  // table: colour-index uploads give black on this Mesa.
  const bool indexed = c->format == GL_COLOR_INDEX || (c->format == GL_LUMINANCE_ALPHA && ctx->paletteId != 0);
  GLenum format = static_cast<GLenum>(c->format), internal = static_cast<GLenum>(c->internal_format);
  GLenum type = static_cast<GLenum>(c->data_type);
  std::vector<UCHAR> rgb;
  if (indexed) {
    UCHAR *lut = nullptr;
    int32_t n = 0, must_free = 0;
    // The colour table is fetched at each load, so the texture holds the colours current at that
    // time and a later change of table does not reach it by itself.
    KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_INTERLEAVED, &lut, &n, &must_free, action, es);
    if (!lut) return false;
    // Two channels are an index and its alpha and become RGBA; a lone index becomes RGB.
    const int out_ch = im->channels == 2 ? 4 : 3;
    const int64_t npx = int64_t{t->texture_width} * t->texture_height;
    rgb.resize(static_cast<size_t>(npx) * out_ch);
    for (int64_t i = 0; i < npx; ++i) {
      // An index beyond the table takes its last entry: with 128 entries, 200 reads entry 127. The
      // inner maximum keeps the index at 0 should the count be 0.
      const int k = std::min<int>(staged[i * im->channels], std::max(n, 1) - 1);
      for (int q = 0; q < 3; ++q) rgb[i * out_ch + q] = lut[k * 3 + q];
      if (out_ch == 4) rgb[i * 4 + 3] = staged[i * 2 + 1];
    }
    // The service says through must_free whether the table has to be released here; otherwise it
    // is left alone.
    if (must_free) KWO_MemFree(lut);
    format = internal = out_ch == 4 ? GL_RGBA : GL_RGB;
    type = GL_UNSIGNED_BYTE;
  }
  const KwoGL &gl = swr_gl();
  // A refill keeps the texture name the tile already has and redefines its image, so the tile need
  // not be relinked or its geometry recomputed.
  if (!t->texture) gl.GenTextures(1, &t->texture);
  gl.BindTexture(GL_TEXTURE_2D, t->texture);
  // The staged rows have no padding bytes. With OpenGL's default alignment of 4, an RGB byte row
  // of 2 texels would be read as 8 bytes instead of 6 and the image would shear.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLint clamp = swr_clamp_mode(ctx);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clamp);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, clamp);
  const GLint filter = interpolate ? GL_LINEAR : GL_NEAREST;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  // The minifying filter has to be set as well: OpenGL's default expects mipmaps, and with just
  // level 0 uploaded the texture would be incomplete and not be applied.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), t->texture_width, t->texture_height, 0, format, type,
                indexed ? static_cast<const void *>(rgb.data()) : staged.data());
  // Remembered so that draw_image can tell whether the filter it is asked for differs from the one
  // the textures have.
  c->filter = interpolate;
  return true;
}

// Walks each level's list to its null end and then frees the level array. Clearing levels makes a
// second call do nothing.
void free_tiles(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c) {
  if (!c->levels) return;
  const KwoGL &gl = swr_gl();
  for (int32_t l = 0; l < c->level_count; ++l) {
    for (KWO_DS_TILE *t = c->levels[l].head; t;) {
      // The link is read first, because the tile is gone by the time the loop moves on.
      KWO_DS_TILE *next = t->ring_next;
      if (t->texture) {
        KWO_DS_CONTEXT *own = t->context ? t->context : ctx;
        // The texture lives in the tile's own context.
        if (own && own->dist && own->dist->MakeCurrent && own->dist->MakeCurrent(own, MSG_SUPPRESS, nullptr)) {
          gl.DeleteTextures(1, &t->texture);
          if (own->dist->ReleaseCurrent) own->dist->ReleaseCurrent(own, MSG_SUPPRESS, nullptr);
        }
      }
      KWO_MemFree(t);
      t = next;
    }
  }
  KWO_MemFree(c->levels);
  c->levels = nullptr;
}

// Takes the whole cache apart, including one that create_image_cache abandoned halfway: the zeroed
// structure makes parts not yet made count as absent. Pyramid tiles are released before the levels
// they hang from, and the cache itself goes last.
void destroy_image_cache(KWO_DS_CONTEXT *ctx, void *cache, int, KWO_MSG_ERRSTATE *) {
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(cache);
  if (!c) return;
  // Nothing is freed while a draw still uses the cache; doomed asks the draw's Busy guard to call
  // here again once the count is back at 0.
  if (c->busy) {  // a FILTER method destroyed its image during the draw
    c->doomed = 1;
    return;
  }
  if (c->tiling == 1) swr_pyramid_free_all(ctx, c);
  if (c->owns_pixels && c->pixels) KWO_MemFree(c->pixels);
  if (c->interp_pixels) KWO_MemFree(c->interp_pixels);
  free_tiles(ctx, c);
  if (c->kept_data) KWO_MemFree(c->kept_data);
  KWO_MemFree(c);
}

// Sizes of an exact-fit axis: tiles of m while more than m remains, then
// the set bits of the rest, largest first.
std::vector<int32_t> exact_fit(int32_t len, int32_t m) {
  // The walk over the bits relies on m being a power of two. For a length of 2500 and m = 1024 two
  // tiles of 1024 leave 452, which gives 256, 128, 64 and 4.
  std::vector<int32_t> out;
  // Strictly greater, so a remainder of exactly m is left to the bit loop, which emits it once:
  // 2048 gives two tiles of 1024.
  while (len > m) {
    out.push_back(m);
    len -= m;
  }
  for (int32_t bit = m; bit > 0; bit >>= 1)
    if (len & bit) out.push_back(bit);
  return out;
}

// Content sizes and texture sizes of a grid axis with borders.
struct Axis {
  // Three parallel lists, one entry per tile along the axis: where its content starts, how many
  // pixels it shows and how many texels its texture has.
  std::vector<int32_t> pos, content, texture;
};
Axis bordered_axis(int32_t len, int32_t tile, int32_t border) {
  Axis a;
  // An axis that fits in one texture needs no borders, so the texture is just the length rounded
  // up to a power of two.
  if (len <= tile) {
    a.pos.push_back(0);
    a.content.push_back(len);
    a.texture.push_back(swr_pow2_at_least(len));
    return a;
  }
  // Each tile gives up a border on both sides, also at the image's edge, so that tiles are evenly
  // spaced. Length 1000 with tile 512 and border 1 gives a step of 510: tiles at 0 and 510 showing
  // 510 and 490 pixels. The caller must keep the border small enough for a positive step.
  const int32_t step = tile - 2 * border;
  const int32_t n = (len + step - 1) / step;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = i * step;
    const bool last = i == n - 1;
    a.pos.push_back(x);
    a.content.push_back(last ? len - x : step);
    // The last texture has room for its rest and two borders, though it uses no far one: 490 + 2 =
    // 492 rounds up to 512.
    a.texture.push_back(last ? std::max(1, swr_pow2_at_least(int64_t{len - x} + 2 * border))
                             : swr_pow2_at_least(tile));
  }
  return a;
}

void *create_image_cache(KWO_DS_CONTEXT *ctx, const void *imagep, const void *world, const void *argp, int action,
                         KWO_MSG_ERRSTATE *es) {
  auto *image = static_cast<KWO_DS_IMAGE *>(const_cast<void *>(imagep));
  const auto *a = static_cast<const KWO_DS_IMAGE_CACHE_ARGS *>(argp);
  // Missing or empty input gives no cache and no message; later code divides by width and height
  // and relies on both being positive.
  if (!image || !a || image->width <= 0 || image->height <= 0) return nullptr;
  // Indexed-colour destinations, feedback and render method 1 use no textures here, so this choice
  // comes before the maximum texture size is asked for.
  if (ctx->colorModel == 1 || (ctx->flags & KWO_DS_FEEDBACK) || a->render_method == 1)
    return swr_pixel_create(ctx, image, a, action, es);
  if (a->tiled) return swr_pyramid_create(ctx, image, world, a, action, es);
  const int32_t m = swr_max_texture_size();
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(KWO_MemAllocErrstate(sizeof(KWO_DS_IMAGE_CACHE), kCacheUse, action, es));
  if (!c) return nullptr;
  // Zeroing matters beyond tidiness: a format of 0 tells load_tile that none is chosen yet, and
  // null pointers let destroy_image_cache run on a half-built cache.
  std::memset(c, 0, sizeof *c);
  c->width = image->width;
  c->height = image->height;
  c->level_count = 1;
  c->levels = static_cast<KWO_DS_TILE_LEVEL *>(KWO_MemAllocErrstate(sizeof(KWO_DS_TILE_LEVEL), kLevelUse, action, es));
  if (!c->levels) {
    KWO_MemFree(c);
    return nullptr;
  }
  std::memset(c->levels, 0, sizeof(KWO_DS_TILE_LEVEL));
  Axis ax, ay;
  // Filtering samples neighbouring pixels, so seams would show between tiles without borders; the
  // other cases use the exact fit.
  const bool bordered = a->interpolate || a->render_method || a->shader;
  if (bordered) {
    const int32_t b = std::max(image->border, 0);
    // Keeps the border below a third of the texture, so the step stays larger than the border and
    // a tile's left border lies within its neighbour. With m = 1024, 340 is the largest accepted,
    // the number the message gives. An image that fits in one texture is exempt.
    if ((image->width > m || image->height > m) && b >= m / 3) {
      KWO_MessageSyscode2(KWO_M_GR2_IMAGETILEBORDER, 0, 0, action, es, m / 3 - 1);
      destroy_image_cache(ctx, c, action, es);
      return nullptr;
    }
    c->border = b;
    ax = bordered_axis(image->width, m, b);
    ay = bordered_axis(image->height, m, b);
    c->tile_width = image->width > m ? m : image->width;
    c->tile_height = image->height > m ? m : image->height;
  } else {
    c->border = 0;
    // Both axes are cut alike; positions are the running sum of the tile sizes, and content equals
    // texture because nothing is padded.
    for (Axis *axis : {&ax, &ay}) {
      const int32_t len = axis == &ax ? image->width : image->height;
      int32_t at = 0;
      for (int32_t s : exact_fit(len, m)) {
        axis->pos.push_back(at);
        axis->content.push_back(s);
        axis->texture.push_back(s);
        at += s;
      }
    }
    c->tile_width = ax.content[0];
    c->tile_height = ay.content[0];
  }
  c->levels[0].across = static_cast<int32_t>(ax.pos.size());
  c->levels[0].down = static_cast<int32_t>(ay.pos.size());
  // 0 stands for a single tile and 2 for a grid; 1 is the pyramid case, which the other functions
  // test for.
  c->tiling = (ax.pos.size() > 1 || ay.pos.size() > 1) ? 2 : 0;
  c->source = *image;
  c->blend = a->blend;
  c->channel_mask = a->channel_mask;
  c->flip = a->flip;
  c->shader = a->shader;
  if (world) std::memcpy(c->world_rect, world, sizeof c->world_rect);
  // Tiles are appended left to right and row by row from y = 0. The tail pointer starts at the
  // list's head and moves to each new tile's link.
  KWO_DS_TILE **tail = &c->levels[0].head;
  for (size_t r = 0; r < ay.pos.size(); ++r)
    for (size_t q = 0; q < ax.pos.size(); ++q) {
      KWO_DS_TILE *t = new_tile(ctx, c, ax.pos[q], ay.pos[r], ax.content[q], ay.content[r], ax.texture[q],
                                ay.texture[r], tail, action, es);
      // The load starts at the content position less the borders, so the stored region includes
      // the neighbours' pixels.
      if (!t || !load_tile(ctx, t, c, image, t->x - t->border_left, t->y - t->border_bottom, bordered && a->interpolate,
                           action, es)) {
        c->source.data = nullptr;  // the caller keeps a handed-over buffer on failure
        destroy_image_cache(ctx, c, action, es);
        return nullptr;
      }
      tail = &t->ring_next;
    }
  if (a->free_data && image->data) {
    // Only a shader filter reads the source again: keep the copy for it,
    // else free it and leave no pointer to it behind.
    if (a->shader) {
      c->kept_data = image->data;
    } else {
      KWO_MemFree(image->data);
      c->source.data = nullptr;
    }
    // Tells the caller that the buffer is no longer its own.
    image->data = nullptr;
  }
  return c;
}

// Reloads the existing tiles from an image of the same size, channels and type; returns 1 when
// done and 0 when refused or failed. Pixel caches, pyramids and feedback are refused, and
// positions, borders and texture names stay as they are.
int set_image_data(KWO_DS_CONTEXT *ctx, void *cache, const void *imagep, int32_t free_data, int action,
                   KWO_MSG_ERRSTATE *es) {
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(cache);
  auto *im = static_cast<KWO_DS_IMAGE *>(const_cast<void *>(imagep));
  // With free_data the buffer is given up even if the call fails, so the failing paths release it.
  // This differs from create_image_cache, where the caller keeps it on failure.
  auto release = [&] {
    if (free_data && im && im->data) {
      KWO_MemFree(im->data);
      im->data = nullptr;
    }
  };
  if (!c || !im || ctx->colorModel == 1 || (ctx->flags & KWO_DS_FEEDBACK) || c->kind != 0 || c->tiling == 1 ||
      im->width != c->width || im->height != c->height || im->channels != c->source.channels ||
      im->type != c->source.type) {
    release();
    return 0;
  }
  // INTERPOLATE is the cache's own: a change of it rebuilds the cache.
  c->source.data = im->data;
  c->filter_serial = 0;  // new pixels are filtered again
  KWO_DS_TILE *t = c->levels ? c->levels[0].head : nullptr;
  const int32_t n = c->levels ? c->levels[0].across * c->levels[0].down : 0;
  for (int32_t i = 0; i < n; ++i, t = t->ring_next) {
    if (!t) {
      KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, es, "NULL tile pointer in SetImageData");
      release();
      return 0;
    }
    // Errors are just recorded in es during the load; the buffer is released before they are
    // raised with the caller's action.
    if (!load_tile(ctx, t, c, im, t->x - t->border_left, t->y - t->border_bottom, c->filter, MSG_SUPPRESS, es)) {
      release();
      KWO_MessageThrowErrstate(action, es);
      return 0;
    }
  }
  if (free_data && im->data) {
    if (c->shader) {
      // The previous copy is replaced. The comparison keeps a buffer that is handed in again from
      // being freed just before it is stored.
      if (c->kept_data && c->kept_data != im->data) KWO_MemFree(c->kept_data);
      c->kept_data = im->data;
    } else {
      KWO_MemFree(im->data);
      c->source.data = nullptr;
    }
    im->data = nullptr;
  }
  return 1;
}


}  // namespace

// Image pixel coordinates onto the corners (row-vector form, for points
// multiplied on the left).
void swr_image_matrix(const KWO_DS_IMAGE_CACHE *c, const double r[6], double m[16]) {
  // Image units per pixel along each axis, taken from the first corner to the opposite one; width
  // and height must not be 0.
  const double sx = (r[3] - r[0]) / c->width, sy = (r[4] - r[1]) / c->height;
  const double fy = c->flip ? -sy : sy;
  // translate(-w/2, -h/2) . scale(sx, fy) . translate(w sx/2 + x0, h sy/2 + y0, z0)
  std::memset(m, 0, 16 * sizeof(double));
  m[0] = sx;
  m[5] = fy;
  m[10] = 1;
  m[15] = 1;
  // The two centring terms cancel, so pixel 0 lands on the first corner.
  m[12] = -c->width / 2.0 * sx + c->width * sx / 2 + r[0];
  // Without flip this is r[1]. With flip the terms add up to r[4]: for height 100 and corners 0
  // and 50, y = 0 maps to 50 and y = 100 to 0.
  m[13] = -c->height / 2.0 * fy + c->height * sy / 2 + r[1];
  // The image is drawn flat at the first corner's z; r[5] is not used.
  m[14] = r[2];
}

namespace {

void draw_image(KWO_DS_CONTEXT *ctx, void *cache, const void *argp) {
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(cache);
  const auto *a = static_cast<const KWO_DS_DRAW_IMAGE_ARGS *>(argp);
  if (!c || !a) return;
  if (c->kind == 1 || ctx->colorModel == 1 || (ctx->flags & KWO_DS_FEEDBACK)) {
    swr_pixel_draw(ctx, c, a);
    return;
  }
  // The shader filter may run the program's code: the cache is marked busy
  // so that a FILTER destroying its own image leaves it to be freed here.
  struct Busy {
    KWO_DS_CONTEXT *ctx;
    KWO_DS_IMAGE_CACHE *c;
    // Counts rather than sets a flag, so a nested draw of the same cache does not release it under
    // the outer one.
    Busy(KWO_DS_CONTEXT *x, KWO_DS_IMAGE_CACHE *y) : ctx(x), c(y) { ++c->busy; }
    ~Busy() {
      // The count must reach 0 before the call, or destroy_image_cache would merely mark the cache
      // again. As a destructor this also runs on early returns and exceptions.
      if (--c->busy == 0 && c->doomed) destroy_image_cache(ctx, c, MSG_SUPPRESS, nullptr);
    }
    // A copied guard would lower the count twice.
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
  } busy(ctx, c);
  // Pyramids are left out here; their draw receives the shader with the arguments.
  if (a->shader && c->tiling != 1)
    swr_image_filter(ctx, c, nullptr, a->shader, a->shader_is_chain, a->shader_serial, a->interpolate, a->action,
                     a->errstate);
  // Leaves before any OpenGL state is changed; the guard then frees the cache.
  if (c->doomed) return;
  const KwoGL &gl = swr_gl();
  double r[6];
  if (a->world_rect) {
    std::memcpy(r, a->world_rect, sizeof r);
  } else {
    // The window corners are taken back through the projection alone, with an identity model
    // matrix. A singular projection makes this fail, and the draw ends with no state to restore.
    double proj[16], ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLint vp[4];
    gl.GetDoublev(GL_PROJECTION_MATRIX, proj);
    gl.GetIntegerv(GL_VIEWPORT, vp);
    const float *w = a->window_rect;
    if (gluUnProject(w[0], w[1], w[2], ident, proj, vp, &r[0], &r[1], &r[2]) != GL_TRUE ||
        gluUnProject(w[3], w[4], w[5], ident, proj, vp, &r[3], &r[4], &r[5]) != GL_TRUE)
      return;
  }
  // The source code sits in bits 4 to 7 and the destination in bits 8 to 11: 0x430 gives 3 and 4,
  // source alpha and one minus source alpha. Blending needs both within 1 to 8.
  const int src = (c->blend >> 4) & 0xF, dst = (c->blend >> 8) & 0xF;
  const bool blend = src > 0 && src <= 8 && dst > 0 && dst <= 8;
  if (blend) {
    gl.Enable(GL_BLEND);
    gl.BlendFunc(swr_blend_factor(src), swr_blend_factor(dst));
  }
  const bool offset = ctx->depthOffset != 0;
  if (offset) {
    gl.Enable(GL_POLYGON_OFFSET_FILL);
    gl.PolygonOffset(1.0f, static_cast<float>(ctx->depthOffset));
  }
  // The mask has red in the high byte and blue in the low one, and any non-zero byte lets its
  // channel through: 0x00FFFF holds back red. Alpha is written regardless.
  const bool mask = (c->channel_mask & 0xFFFFFF) != 0xFFFFFF;
  if (mask)
    gl.ColorMask((c->channel_mask >> 16) & 0xFF ? GL_TRUE : GL_FALSE, (c->channel_mask >> 8) & 0xFF ? GL_TRUE : GL_FALSE,
                 c->channel_mask & 0xFF ? GL_TRUE : GL_FALSE, GL_TRUE);
  gl.Disable(GL_LIGHTING);
  gl.Enable(GL_TEXTURE_2D);
  // Modulating by the white vertex colour set per tile leaves the texel colours alone and scales
  // their alpha by the context's.
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  double m[16];
  swr_image_matrix(c, r, m);
  // With the matrix manager in use, the transform is composed here and applied to the vertices in
  // software, so OpenGL's modelview stack is not touched, nor popped at the end.
  const bool host = (ctx->flags & KWO_DS_MMMODELVIEW) && ctx->matrixManager && ctx->matrixManager->modelView.top;
  if (host) {
    if (a->transform_mode) KWO_MMMatMult_d(m, ctx->matrixManager->modelView.top->m, m);
  } else {
    gl.MatrixMode(GL_MODELVIEW);
    gl.PushMatrix();
    // Mode 0 places the image without the current modelview matrix; other modes multiply the image
    // matrix onto it.
    if (a->transform_mode == 0) gl.LoadIdentity();
    gl.MultMatrixd(m);  // OpenGL's column order is the row-vector form
  }
  // Filter settings belong to the texture objects, so they are rewritten just when the request
  // differs from what the cache last recorded.
  const bool refilter = a->interpolate != c->filter;
  const KWO_DS_TILE *t = c->levels ? c->levels[0].head : nullptr;
  // The count is 0 for a pyramid, which skips the loop over the flat tile list below.
  const int32_t n = c->tiling == 1 ? 0 : c->levels ? c->levels[0].across * c->levels[0].down : 0;
  if (c->tiling == 1) {
    // An exception from the pyramid draw must not leave its state behind for later drawing. State
    // changed above and restored at the end of this function has to be restored in the handler as
    // well.
    try {
      swr_pyramid_draw(ctx, c, a, host ? m : nullptr);
    } catch (...) {
      if (!host) gl.PopMatrix();
      gl.Disable(GL_TEXTURE_2D);
      if (offset) gl.Disable(GL_POLYGON_OFFSET_FILL);
      if (blend) gl.Disable(GL_BLEND);
      if (mask) gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      throw;
    }
  }
  for (int32_t i = 0; i < n; ++i, t = t->ring_next) {
    if (!t) {
      KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, a->action, a->errstate, "NULL tile pointer in Draw");
      break;
    }
    gl.Color4f(1, 1, 1, ctx->alpha);
    gl.BindTexture(GL_TEXTURE_2D, t->texture);
    if (refilter) {
      const GLint f = a->interpolate ? GL_LINEAR : GL_NEAREST;
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    }
    gl.Begin(GL_QUADS);
    for (int k = 0; k < 4; ++k) {
      gl.TexCoord2f(t->tex_coords[k][0], t->tex_coords[k][1]);
      // Corners are widened to double because the software transform works in place on doubles.
      double v[3] = {t->corners[k][0], t->corners[k][1], t->corners[k][2]};
      if (host) KWO_MMPointMatMult_d(v, v, 1, m, 0);
      gl.Vertex3dv(v);
    }
    gl.End();
  }
  // Recorded after the loop, when the tiles have the new filter.
  c->filter = a->interpolate;
  if (!host) gl.PopMatrix();
  gl.Disable(GL_TEXTURE_2D);
  if (offset) gl.Disable(GL_POLYGON_OFFSET_FILL);
  if (blend) gl.Disable(GL_BLEND);
  if (mask) gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

}  // namespace

// The texels of a tile's texture as [4, content width, content height] of
// the output type.
KWO_VARIABLE *swr_read_tile(const KWO_DS_TILE *t, int type, int32_t gl_type, int action, KWO_MSG_ERRSTATE *es) {
  const KwoGL &gl = swr_gl();
  const int esz = swr_type_size(type);
  // OpenGL hands back a whole texture level, not a part, so the array is sized by the texture and
  // cut down afterwards. The context owning the texture must be current.
  const KWO_MEMINT full[3] = {4, t->texture_width, t->texture_height};
  KWO_VARIABLE *all = nullptr;
  char *texels = KWO_MakeTempArrayErrstate(type, 3, full, KWO_ARR_INI_NOP, &all, action, es);
  if (!texels) return nullptr;
  gl.BindTexture(GL_TEXTURE_2D, t->texture);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLenum>(gl_type), texels);
  // Equal sizes mean neither borders nor padding, so the array is returned without a second copy.
  if (t->content_width == t->texture_width && t->content_height == t->texture_height) return all;
  const KWO_MEMINT part[3] = {4, t->content_width, t->content_height};
  KWO_VARIABLE *cut = nullptr;
  char *out = KWO_MakeTempArrayErrstate(type, 3, part, KWO_ARR_INI_NOP, &cut, action, es);
  if (out) {
    const size_t row = static_cast<size_t>(4) * t->content_width * esz;
    // Each row skips the borders: with a 512 texel texture and borders of 1, content row 0 starts
    // at texel 1 * 512 + 1 = 513.
    for (int32_t y = 0; y < t->content_height; ++y)
      std::memcpy(out + y * row,
                  texels + ((static_cast<size_t>(y) + t->border_bottom) * t->texture_width + t->border_left) * 4 * esz,
                  row);
  }
  // The full array is dropped whether or not the cut one could be made.
  KWO_Deltmp(all);
  return out ? cut : nullptr;
}

namespace {

void *read_filtered_data(KWO_DS_CONTEXT *ctx, void *cache, const void *argp, int action, KWO_MSG_ERRSTATE *es) {
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(cache);
  const auto *a = static_cast<const KWO_DS_READ_FILTERED_ARGS *>(argp);
  if (!c || !a || ctx->colorModel == 1 || (ctx->flags & KWO_DS_FEEDBACK) || c->kind != 0 || !c->levels) return nullptr;
  // Checked here because the two lookup functions clamp a bad index instead of refusing it.
  if (a->output_type < 0 || a->output_type > 3) return nullptr;
  if (c->tiling == 1) return swr_pyramid_read(ctx, c, a, action, es);
  const int type = swr_output_type(a->output_type);
  const GLenum gl_type = static_cast<GLenum>(swr_output_gl_type(a->output_type));
  // The whole image read back through its filter.
  if (a->shader) return swr_image_filter_read(ctx, c, nullptr, a, action, es);
  const KWO_DS_TILE_LEVEL &lv = c->levels[0];
  // A single tile already is the whole image, so its array is the result.
  if (lv.across * lv.down == 1) return lv.head ? swr_read_tile(lv.head, type, gl_type, action, es) : nullptr;
  const KWO_MEMINT dims[3] = {4, c->width, c->height};
  KWO_VARIABLE *result = nullptr;
  char *out = KWO_MakeTempArrayErrstate(type, 3, dims, KWO_ARR_INI_ZERO, &result, action, es);
  if (!out) return nullptr;
  const int esz = swr_type_size(type);
  const KWO_DS_TILE *t = lv.head;
  // Each tile is read into a temporary array and placed by its content position; on a failure the
  // partly filled result is deleted, not returned.
  for (int32_t i = 0; i < lv.across * lv.down; ++i, t = t->ring_next) {
    if (!t) {
      KWO_Deltmp(result);
      KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, es, "NULL tile pointer in ReadFilteredData");
      return nullptr;
    }
    KWO_VARIABLE *part = swr_read_tile(t, type, gl_type, action, es);
    if (!part) {
      KWO_Deltmp(result);
      return nullptr;
    }
    const size_t row = static_cast<size_t>(4) * t->content_width * esz;
    const char *src = reinterpret_cast<const char *>(part->value.arr->data);
    // The destination counts in image rows: for a tile at (510, 0) in an image 1000 wide, row 2
    // goes to texel 2510.
    for (int32_t y = 0; y < t->content_height; ++y)
      std::memcpy(out + ((static_cast<size_t>(t->y) + y) * c->width + t->x) * 4 * esz, src + y * row, row);
    KWO_Deltmp(part);
  }
  return result;
}

}  // namespace

uint32_t swr_blend_factor(int code) {
  // Slot 0 is a filler, so codes 1 to 8 index the table directly and anything outside falls back
  // to it.
  static const GLenum kFactors[9] = {0,
                                     GL_ONE,
                                     GL_ZERO,
                                     GL_SRC_ALPHA,
                                     GL_ONE_MINUS_SRC_ALPHA,
                                     GL_SRC_COLOR,
                                     GL_DST_COLOR,
                                     GL_ONE_MINUS_SRC_COLOR,
                                     GL_ONE_MINUS_DST_COLOR};
  return kFactors[code >= 0 && code <= 8 ? code : 0];
}

int swr_output_type(int32_t index) {
  // The order must match the table of swr_output_gl_type: the same index picks the array's type
  // and the one OpenGL writes into it, and differing sizes would overrun or misread the array.
  static const int kTypes[4] = {TYP_BYTE, TYP_INT, TYP_FLOAT, TYP_UINT};
  return kTypes[std::clamp(index, 0, 3)];
}
int32_t swr_output_gl_type(int32_t index) {
  static const GLenum kGlTypes[4] = {GL_UNSIGNED_BYTE, GL_SHORT, GL_FLOAT, GL_UNSIGNED_SHORT};
  return static_cast<int32_t>(kGlTypes[std::clamp(index, 0, 3)]);
}

int swr_type_size(int32_t type) {
  const int n = KWO_TypeSizeFunc(static_cast<unsigned>(type));
  // Never below 1, so size products built on it do not collapse to 0 for an unknown type.
  return n > 0 ? n : 1;
}

int32_t swr_pow2_at_least(int64_t v) {
  // Values of 1 or less give 1, an exact power gives itself, and 491 gives 512. The cap keeps the
  // result within 32 bits and ends the loop.
  int64_t p = 1;
  while (p < v && p < (int64_t{1} << 30)) p <<= 1;
  return static_cast<int32_t>(p);
}

SwrTexelFormat swr_texel_format(int32_t type, int32_t channels, int32_t indexed, int32_t precision) {
  SwrTexelFormat f{};
  f.data_type = type == TYP_INT ? GL_SHORT : type == TYP_FLOAT ? GL_FLOAT : type == TYP_UINT ? GL_UNSIGNED_SHORT
                                                                                             : GL_UNSIGNED_BYTE;
  static const GLenum kFormats[5] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
  static const GLenum kHalf[5] = {0, GL_LUMINANCE16F_ARB, GL_LUMINANCE_ALPHA16F_ARB, GL_RGB16F_ARB, GL_RGBA16F_ARB};
  static const GLenum kFull[5] = {0, GL_LUMINANCE32F_ARB, GL_LUMINANCE_ALPHA32F_ARB, GL_RGB32F_ARB, GL_RGBA32F_ARB};
  static const GLenum kByte[5] = {0, GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8, GL_RGB8, GL_RGBA8};
  // The clamp keeps the table lookups off the unused slot 0 and inside the tables.
  const int ch = std::clamp(channels, 1, 4);
  // Indices are stored as RGB because load_tile passes them through the colour table first. An
  // index with alpha does not come this way; it keeps the luminance-alpha format, and load_tile
  // recognises it by the context's palette.
  if (ch == 1 && indexed == 1) {
    f.format = GL_COLOR_INDEX;
    f.internal_format = GL_RGB;
    f.texel_bytes = 3;
    return f;
  }
  f.format = static_cast<int32_t>(kFormats[ch]);
  // Precision sets how texels are stored, not how the source is read: half floats take 2 bytes a
  // channel, so RGBA needs 8, full floats need 16, and other values give 4.
  if (precision == 2) {
    f.internal_format = static_cast<int32_t>(kHalf[ch]);
    f.texel_bytes = 2 * ch;
  } else if (precision == 3) {
    f.internal_format = static_cast<int32_t>(kFull[ch]);
    f.texel_bytes = 4 * ch;
  } else {
    f.internal_format = static_cast<int32_t>(kByte[ch]);
    f.texel_bytes = ch;
  }
  return f;
}

namespace {
SwrCardChoices g_card{};
}  // namespace

// The table is copied, so the caller's need not outlive the call; null goes back to the defaults.
void swr_set_card_choices(const SwrCardChoices *choices) { g_card = choices ? *choices : SwrCardChoices{}; }

SwrTexelFormat swr_texel_format_for(KWO_DS_CONTEXT *ctx, int32_t type, int32_t channels, int32_t indexed,
                                    int32_t precision) {
  SwrTexelFormat f = swr_texel_format(type, channels, indexed, precision);
  // The hook adjusts the result in place, with the channel count clamped as in the tables. Colour
  // indices are passed over, since they are expanded to RGB at upload.
  if (g_card.texel_format && f.format != GL_COLOR_INDEX) g_card.texel_format(ctx, std::clamp(channels, 1, 4), precision, &f);
  return f;
}

int32_t swr_clamp_mode(KWO_DS_CONTEXT *ctx) { return g_card.clamp_mode ? g_card.clamp_mode(ctx) : GL_CLAMP_TO_EDGE; }

const SwrCardChoices &swr_card_choices() { return g_card; }

void swr_mask_channels(unsigned char *px, int64_t n, int32_t channels, int32_t type, int32_t mask) {
  // One or two channels hold no separate red, green and blue, so such pixels stay as they are. In
  // four-channel pixels the alpha is kept.
  if (channels < 3) return;
  const int es = swr_type_size(type);
  // A channel survives if its mask byte is non-zero: 0xFF00FF clears green alone.
  const bool keep[3] = {((mask >> 16) & 0xFF) != 0, ((mask >> 8) & 0xFF) != 0, (mask & 0xFF) != 0};
  for (int64_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      if (!keep[c]) std::memset(px + (i * channels + c) * es, 0, es);
}

namespace {
// No programmable shading here: programs are built only by the OpenGL
// plug-in. The record stands for the shader in the destination's cache, so
// the log goes out once per program; images filter through FILTER instead.
void *create_shader(KWO_DS_CONTEXT *, const void *argp, int action, KWO_MSG_ERRSTATE *es) {
  auto *p = static_cast<KWO_DS_SHADER_PROGRAM *>(const_cast<void *>(argp));
  void *rec = KWO_MemAllocErrstate(sizeof(int32_t), "shader cache", action, es);
  if (!rec) return nullptr;
  std::memset(rec, 0, sizeof(int32_t));
  static const char kWhy[] =
      "GLSL programs are compiled only by the OpenGL plug-in, which this build does not have; images are "
      "filtered through the shader's FILTER method.";
  // A log already present is kept. Failing to allocate one is silent and does not fail the call,
  // as the record alone decides the result.
  if (p && !p->log)
    if ((p->log = static_cast<char *>(KWO_MemAllocErrstate(sizeof kWhy, "shader log", MSG_SUPPRESS, nullptr))))
      std::memcpy(p->log, kWhy, sizeof kWhy);
  return rec;
}
}  // namespace

// Gives the renderer's other parts access to load_tile, which is local to this file, so that they
// share its staging, palette and format rules.
bool swr_tile_upload(KWO_DS_CONTEXT *ctx, KWO_DS_TILE *t, KWO_DS_IMAGE_CACHE *c, KWO_DS_IMAGE *im, int32_t sx,
                     int32_t sy, int32_t interpolate, int action, KWO_MSG_ERRSTATE *es, std::vector<UCHAR> *keep) {
  return load_tile(ctx, t, c, im, sx, sy, interpolate, action, es, keep);
}

void swr_install_images(DIST *t) {
  // The texture and tile parts enter their functions first; the assignments below then have the
  // last word on the slots they set.
  swr_install_textures(t);
  swr_install_tiles(t);
  t->CreateShader = create_shader;
  t->CreateImageCache = create_image_cache;
  t->DestroyImageCache = destroy_image_cache;
  t->SetImageData = set_image_data;
  t->DrawImage = draw_image;
  t->ReadFilteredData = read_filtered_data;
}

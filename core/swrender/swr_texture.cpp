// Textures: the layout of an image in pieces and levels, each piece built
// the first time it is bound; binding with its filter and blend state;
// freeing the names with the record. Also the shader slots, which keep a
// placeholder record only on this renderer.
#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <cstring>

#include "kwo.h"
#include "kwo/ds_image.h"
#include "kwo/ds_polygon.h"
#include "kwo/ds_services.h"
#include "swrender/swr.h"
#include "swrender/swr_image.h"

namespace {

const char *const kTexCache = "Mesa texture cache";
const char *const kTexTags = "Mesa texture tags";
const char *const kTexels = "Mesa texture texels";
const char *const kFlipCopy = "Mesa texture";

// Zero or less means no override; a positive value wins over the environment switch and the GL
// query in swr_max_texture_size.
int32_t g_max_override = 0;



// Rows i and height-1-i swapped, element size kept (BYTE, INT/UINT, LONG/FLOAT).
void flip_rows(KWO_DS_TEXTURE *im) {
  const int es = swr_type_size(im->type);
  if (es != 1 && es != 2 && es != 4) return;
  // The pixel bytes of a row, without padding: rows are stepped by rowStride but only this much is
  // swapped. With an odd height the middle row stays, so 5 rows swap 0-4 and 1-3.
  const size_t row = static_cast<size_t>(im->width) * im->channels * es;
  std::vector<UCHAR> tmp(row);
  auto *p = static_cast<UCHAR *>(im->data);
  for (int32_t i = 0; i < im->height / 2; ++i) {
    UCHAR *a = p + static_cast<size_t>(i) * im->rowStride;
    UCHAR *b = p + static_cast<size_t>(im->height - 1 - i) * im->rowStride;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
}

// Pieces along one axis of length len for the cut size t (see the layout rule).
void cut_axis(int32_t len, int32_t t, int16_t *pieces, int32_t *piece) {
  if (len > t) {
    int32_t n = (len + t - 1) / t;
    // The last piece also takes the remainder, at most n - 1 texels, and must still fit in t. With
    // len 3071 and t 1024, three pieces could need 1023 + 2 = 1025, so four are used: 767 each and
    // 770 for the last.
    if (len % n != 0 && len / n + n - 1 > t) ++n;
    *pieces = static_cast<int16_t>(n);
    *piece = t;
  } else {
    *pieces = 1;
    *piece = swr_pow2_at_least(len);
  }
}

// Lets the saved creator convert the image, moves the result into a larger record, mirrors it if
// asked and fixes the piece and level layout. No GL texture is made here; set_texture builds each
// piece when it is first bound. The pointer returned is to the image inside the record, so it must
// be released through destroy_texture.
KWO_DS_TEXTURE *create_texture(KWO_DS_CONTEXT *ctx, const KWO_DS_TEXTURE *desc, int32_t *owns, const void *argp,
                               int action, KWO_MSG_ERRSTATE *es) {
  static const KWO_DS_TEXTURE_ARGS kDefault = {0, 0, 0xFFFFFF, 2};
  const auto *args = argp ? static_cast<const KWO_DS_TEXTURE_ARGS *>(argp) : &kDefault;
  int32_t local_owns = 0;
  if (!owns) owns = &local_owns;
  // Read before *owns is overwritten: on entry it tells whether the caller hands over the pixel
  // block, on return whether a new buffer was made.
  const int32_t handed = *owns;
  auto *r = reinterpret_cast<KWO_DS_RENDERER_DIST *>(ctx->dist);
  if (!desc || !r || !r->savedCreateTexture || desc->width <= 0 || desc->height <= 0) {
    *owns = 0;
    return nullptr;
  }
  int32_t converted = 0;
  KWO_DS_TEXTURE *base = r->savedCreateTexture(ctx, desc, &converted, nullptr, action, es);
  if (!base) {
    *owns = 0;
    return nullptr;
  }
  // The record is copied by value and its shell freed; clearing the ownership mark first leaves im
  // as the one holder of the pixels.
  KWO_DS_TEXTURE im = *base;
  KWO_DS_TEXTURE_OWNS_DATA(base) = 0;  // the pixels move on with im
  KWO_MemFree(base);
  *owns = converted;
  // True when the pixels are in a buffer made during this call, by the converter or by the flip
  // copy. The failure path frees only such a buffer, so a handed-over block stays with the caller.
  bool owned = converted != 0;
  auto fail = [&] {
    if (owned && im.data) KWO_MemFree(im.data);
    *owns = 0;
    KWO_MessageThrowErrstate(action, es);
    return static_cast<KWO_DS_TEXTURE *>(nullptr);
  };
  if (args->flip && im.data) {
    // Mirrored in place when the pixels are ours or handed over, else in a copy.
    if (!owned && !handed) {
      // The copy is packed without row padding, which is why rowStride is changed along with data.
      // If the allocation fails, im.data still points at the caller's pixels and is not freed.
      const size_t bytes = static_cast<size_t>(im.width) * im.height * im.channels * swr_type_size(im.type);
      void *copy = KWO_MemAllocErrstate(bytes, kFlipCopy, MSG_SUPPRESS, es);
      if (!copy) return fail();
      const size_t row = static_cast<size_t>(im.width) * im.channels * swr_type_size(im.type);
      for (int32_t y = 0; y < im.height; ++y)
        std::memcpy(static_cast<UCHAR *>(copy) + y * row,
                    static_cast<const UCHAR *>(im.data) + static_cast<size_t>(y) * im.rowStride, row);
      im.data = copy;
      im.rowStride = static_cast<int32_t>(row);
      owned = true;
    }
    flip_rows(&im);
  }
  auto *t = static_cast<KWO_DS_RTEXTURE *>(KWO_MemAllocErrstate(sizeof(KWO_DS_RTEXTURE), kTexCache, MSG_SUPPRESS, es));
  if (!t) return fail();
  // Zero has a meaning here: build_piece takes a format of 0 as not yet chosen.
  std::memset(t, 0, sizeof *t);
  t->image = im;
  t->channel_mask = args->channel_mask;
  t->dimensions = args->dimensions;
  const int32_t m = swr_max_texture_size();
  const int32_t pw = swr_pow2_at_least(im.width), ph = swr_pow2_at_least(im.height);
  t->levels = 1;
  // One piece when tiling is off or both sides are below the limit. A larger image without tiling
  // gets a piece capped at m and is scaled down into it when built.
  if (args->tiling == 0 || (im.width < m && im.height < m)) {
    t->piece_width = std::min(m, pw);
    t->piece_height = std::min(m, ph);
    t->pieces_x = t->pieces_y = 1;
  } else {
    // Pieces are cut at 1024 even where the renderer allows larger textures.
    const int32_t cut = std::min(m, 1024);
    int32_t w = 0, h = 0;
    cut_axis(im.width, cut, &t->pieces_x, &w);
    cut_axis(im.height, cut, &t->pieces_y, &h);
    t->piece_width = w;
    t->piece_height = h;
    if (args->tiling == 1) {
      int16_t n = 0;
      // One level for each halving of the shorter side down to 32: 1024 gives 1024, 512, 256, 128,
      // 64 and 32, so six. Below 32 the count is raised to one.
      for (int32_t s = std::min(w, h); s >= 32; s /= 2) ++n;
      t->levels = std::max<int16_t>(n, 1);
    }
  }
  const size_t names = static_cast<size_t>(t->levels) * t->pieces_x * t->pieces_y;
  t->tags = static_cast<uint32_t *>(KWO_MemAllocErrstate(names * sizeof(uint32_t), kTexTags, MSG_SUPPRESS, es));
  if (!t->tags) {
    KWO_MemFree(t);
    return fail();
  }
  // A zero name marks a piece that has not been built.
  std::memset(t->tags, 0, names * sizeof(uint32_t));
  // *owns says the texture made a buffer of its own (a handed-over block is
  // then the caller's to free); owns_data covers a kept hand-over too.
  t->owns_data = static_cast<int16_t>((owned || handed) ? 1 : 0);
  KWO_DS_TEXTURE_OWNS_DATA(&t->image) = t->owns_data;
  *owns = owned ? 1 : 0;
  return &t->image;
}

// Works only for images made by create_texture, and only while image is the first member of the
// record.
KWO_DS_RTEXTURE *rtex(KWO_DS_TEXTURE *t) { return reinterpret_cast<KWO_DS_RTEXTURE *>(t); }

// Builds piece (px, py) at one level into a new texture name.
void build_piece(KWO_DS_CONTEXT *ctx, KWO_DS_RTEXTURE *t, int level, int px, int py, int overlap, int action,
                 KWO_MSG_ERRSTATE *es) {
  const KwoGL &gl = swr_gl();
  KWO_DS_TEXTURE &im = t->image;
  // Chosen with the first piece and kept, so all pieces and levels share one format.
  if (!t->format) {
    const SwrTexelFormat f = swr_texel_format_for(ctx, im.type, im.channels, im.pixelFormat, im.dataType);
    t->format = f.format;
    t->internal_format = f.internal_format;
    t->data_type = f.data_type;
  }
  // The equal share of a piece; the last one adds the remainder. A width of 2500 in three pieces
  // gives 833, 833 and 2500 - 1666 = 834.
  const int32_t qw = im.width / t->pieces_x, qh = im.height / t->pieces_y;
  int32_t sx = px * qw, sy = py * qh;
  int32_t sw = qw + (px == t->pieces_x - 1 ? im.width % qw : 0);
  int32_t sh = qh + (py == t->pieces_y - 1 ? im.height % qh : 0);
  const int32_t lw = std::max(1, t->piece_width >> level), lh = std::max(1, t->piece_height >> level);
  int32_t tw = lw, th = lh;
  // Sharing texels needs a piece at least as large as its share of the image. Otherwise, or
  // without overlap, the share is stretched over the full piece.
  if (overlap && t->piece_width >= qw && t->piece_height >= qh) {
    if (level == 0) {
      // One shared texel towards each neighbour, taken 1:1 from the image:
      // the last column and row have none and keep their own size.
      if (px < t->pieces_x - 1) sw = std::min(sw + 1, t->piece_width);
      if (py < t->pieces_y - 1) sh = std::min(sh + 1, t->piece_height);
      tw = std::min(lw, sw);
      th = std::min(lh, sh);
    } else {
      // Reduced levels shrink the share and add one texel: 833 at level 1 becomes 416 + 1 = 417.
      tw = std::min(lw, (sw >> level) + 1);
      th = std::min(lh, (sh >> level) + 1);
    }
  }
  // Colour indices become RGB here: colour-index uploads give black on this Mesa.
  const bool indexed = t->format == GL_COLOR_INDEX;
  UCHAR *lut = nullptr;
  int32_t nlut = 0, lut_free = 0;
  if (indexed) {
    KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_INTERLEAVED, &lut, &nlut, &lut_free, action, es);
    // Returning before a name is generated leaves the slot at 0, so the next bind tries again.
    if (!lut) return;
  }
  const int es_ = swr_type_size(im.type);
  const size_t bytes = static_cast<size_t>(lw) * lh * im.channels * es_;
  auto *texels = static_cast<UCHAR *>(KWO_MemAllocErrstate(bytes, kTexels, action, es));
  if (!texels) {
    if (lut_free) KWO_MemFree(lut);
    return;
  }
  // The scaled image may cover only the corner tw by th; the texels beyond it stay zero.
  std::memset(texels, 0, bytes);
  KWO_DS_TEXTURE dst = im;
  dst.data = texels;
  dst.width = tw;
  dst.height = th;
  // The stride is that of the whole piece, so the smaller scaled area lands at the start of each
  // full row.
  dst.rowStride = lw * im.channels * es_;
  KWO_DSScaleImage(&im, &dst, sx, sy, sw, sh);
  const size_t px_bytes = static_cast<size_t>(im.channels) * es_;
  // Repeats the last image column once in the spare area, so linear filtering at the border does
  // not mix in the zero texels.
  if (px == t->pieces_x - 1 && lw - tw >= 2)
    for (int32_t y = 0; y < th; ++y)
      std::memcpy(texels + y * dst.rowStride + tw * px_bytes, texels + y * dst.rowStride + (tw - 1) * px_bytes,
                  px_bytes);
  // Done after the column, so the copied row already contains the repeated texel and the corner is
  // filled too.
  if (py == t->pieces_y - 1 && lh - th >= 2)
    std::memcpy(texels + th * dst.rowStride, texels + (th - 1) * dst.rowStride, dst.rowStride);
  if ((t->format == GL_RGB || t->format == GL_RGBA) && (t->channel_mask & 0xFFFFFF) != 0xFFFFFF)
    swr_mask_channels(texels, static_cast<int64_t>(lw) * lh, im.channels, im.type, t->channel_mask);
  std::vector<UCHAR> rgb;
  const void *upload = texels;
  GLenum format = static_cast<GLenum>(t->format), internal = static_cast<GLenum>(t->internal_format);
  if (indexed) {
    rgb.resize(static_cast<size_t>(lw) * lh * 3);
    for (int64_t i = 0; i < int64_t{lw} * lh; ++i) {
      // Reads one byte per texel as an index and holds it to the table: with 16 entries, index 20
      // uses entry 15.
      const int k = std::min<int>(texels[i], std::max(nlut, 1) - 1);
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = lut[k * 3 + c];
    }
    upload = rgb.data();
    format = internal = GL_RGB;
  }
  // Level runs fastest, then column, then row; set_texture computes the same index and the two
  // must agree. With 6 levels and 3 columns, level 2 of piece (1, 1) is 2 + 6 * (1 + 3) = 26.
  const size_t slot = static_cast<size_t>(level) + t->levels * (px + static_cast<size_t>(t->pieces_x) * py);
  gl.GenTextures(1, &t->tags[slot]);
  const GLenum target = t->dimensions == 1 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
  gl.BindTexture(target, t->tags[slot]);
  // Rows are packed tightly. With GL's default alignment of 4, a one-texel RGB row of 3 bytes
  // would be read as 4.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum type = indexed ? GL_UNSIGNED_BYTE : static_cast<GLenum>(t->data_type);
  if (t->dimensions == 1)
    gl.TexImage1D(GL_TEXTURE_1D, 0, static_cast<GLint>(internal), lw, 0, format, type, upload);
  else
    gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), lw, lh, 0, format, type, upload);
  // Pieces that meet others are clamped so that filtering does not bring in their opposite edge; a
  // single piece without overlap repeats.
  const GLint wrap = (t->pieces_x * t->pieces_y > 1 || overlap) ? swr_clamp_mode(ctx) : GL_REPEAT;
  gl.TexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
  gl.TexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
  // GL has taken its own copy during the upload, so the buffer can go.
  KWO_MemFree(texels);
  if (lut_free) KWO_MemFree(lut);
}

// What the first piece of a textured draw read for the pieces after it.
struct LevelView {
  GLint viewport[4];
  float mvp[16];  // projection after model-view, column order
  // Six planes of four coefficients; choose_level counts a corner as outside when its value is
  // negative.
  float planes[24];
} g_level_view;

void read_level_view(KWO_DS_CONTEXT *ctx) {
  const KwoGL &gl = swr_gl();
  float mv[16], proj[16];
  gl.GetIntegerv(GL_VIEWPORT, g_level_view.viewport);
  gl.GetFloatv(GL_PROJECTION_MATRIX, proj);
  // With the matrix manager in charge the model-view is read from its stack, not from GL.
  const bool host = (ctx->flags & KWO_DS_MMMODELVIEW) && ctx->matrixManager && ctx->matrixManager->modelView.top;
  if (host) {
    for (int i = 0; i < 16; ++i) mv[i] = static_cast<float>(ctx->matrixManager->modelView.top->m[i]);
  } else {
    gl.GetFloatv(GL_MODELVIEW_MATRIX, mv);
  }
  KWO_DSExtractFrustum(g_level_view.planes, mv, proj);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double v = 0;
      // Projection times model-view, with element (r, c) at c * 4 + r; the order of the factors
      // matters.
      for (int k = 0; k < 4; ++k) v += double{proj[k * 4 + r]} * mv[c * 4 + k];
      g_level_view.mvp[c * 4 + r] = static_cast<float>(v);
    }
}

// The level whose size suits the on-screen size of the cache's bounding
// box; -1 when the box cannot be seen.
int choose_level(KWO_DS_CONTEXT *ctx, const KWO_DS_POLYGON_CACHE *pc, const KWO_DS_RTEXTURE *t, int px, int py) {
  // The view is read back from GL for piece (0, 0) only, and later pieces reuse it. A draw must
  // therefore bind that piece first, or the levels are chosen from an older view.
  if (px == 0 && py == 0) read_level_view(ctx);
  if (pc->connectivity && pc->connectivity_length > 0 && pc->connectivity[0] == -1) return -1;
  const LevelView &lv = g_level_view;
  bool all_inside = true;
  for (int p = 0; p < 6; ++p) {
    int outside = 0;
    for (const auto &c : pc->bounding_box) {
      const float *pl = lv.planes + 4 * p;
      if (double{pl[0]} * c[0] + double{pl[1]} * c[1] + double{pl[2]} * c[2] + pl[3] < 0) ++outside;
    }
    // All eight corners beyond one plane means the box is out of sight. Fewer only means it is not
    // wholly inside, which the window test below settles.
    if (outside == 8) return -1;
    if (outside) all_inside = false;
  }
  float win[16];
  for (int i = 0; i < 8; ++i) {
    const float *c = pc->bounding_box[i];
    double o[4];
    for (int r = 0; r < 4; ++r)
      o[r] = double{lv.mvp[r]} * c[0] + double{lv.mvp[4 + r]} * c[1] + double{lv.mvp[8 + r]} * c[2] + lv.mvp[12 + r];
    // A zero w is replaced by 1 to avoid dividing by zero.
    const double w = o[3] != 0 ? o[3] : 1.0;
    // From -1..1 to window pixels: with origin 0 and width 800, a value of 0.5 lands at 1.5 * 0.5
    // * 800 = 600.
    win[2 * i] = static_cast<float>(lv.viewport[0] + (o[0] / w + 1) * 0.5 * lv.viewport[2]);
    win[2 * i + 1] = static_cast<float>(lv.viewport[1] + (o[1] / w + 1) * 0.5 * lv.viewport[3]);
  }
  // Corners outside several planes can still frame the viewport, so a box is dropped only if it
  // neither crosses the viewport nor contains it.
  if (!all_inside && !KWO_DSCheckVPBVIntersection(win, lv.viewport) && !KWO_DSCheckVPinBV(win, lv.viewport))
    return -1;
  float size = 0;
  // Takes the longest on-screen distance from corner 0 to corners 1, 3 and 4, so it depends on the
  // corner order of the bounding box.
  for (int k : {1, 3, 4}) size = std::max(size, KWO_DSLineLength(win[0], win[1], win[2 * k], win[2 * k + 1]));
  const int32_t want = swr_pow2_at_least(static_cast<int64_t>(std::ceil(size)));
  int32_t b = std::max(t->piece_width, t->piece_height);
  int level = 0;
  // Halves until the piece is no larger than wanted or the last level is reached: from 1024 with
  // 256 wanted, it stops at level 2.
  while (b > want && level < t->levels - 1) {
    b >>= 1;
    ++level;
  }
  return level;
}

// Picks piece and level, builds the texture if its slot is empty, then binds it and sets the state
// that goes with it. Blending, alpha test and environment mode are rewritten on each completed
// bind, so callers that want others must set them afterwards.
void set_texture(KWO_DS_CONTEXT *ctx, KWO_DS_TEXTURE *tex, const void *argp) {
  const KwoGL &gl = swr_gl();
  if (!tex) {
    gl.Disable(GL_TEXTURE_2D);
    gl.Disable(GL_TEXTURE_1D);
    ctx->currentTexture = nullptr;
    return;
  }
  static const KWO_DS_BIND_ARGS kDefault = {nullptr, 0, 0, 0, 0, 0, 0};
  const auto *a = argp ? static_cast<const KWO_DS_BIND_ARGS *>(argp) : &kDefault;
  KWO_DS_RTEXTURE *t = rtex(tex);
  // Piece numbers outside the grid are held to its nearest piece.
  const int px = std::clamp<int>(a->piece_x, 0, t->pieces_x - 1), py = std::clamp<int>(a->piece_y, 0, t->pieces_y - 1);
  int level = 0;
  if (a->polygon_cache && t->levels > 1) {
    level = choose_level(ctx, static_cast<const KWO_DS_POLYGON_CACHE *>(a->polygon_cache), t, px, py);
    // The box cannot be seen: 2D texturing goes off and nothing is built or bound, while
    // currentTexture keeps its earlier value.
    if (level < 0) {
      gl.Disable(GL_TEXTURE_2D);
      return;
    }
  }
  // The unit has to be selected before building and binding, as both act on the active unit; unit
  // 0 is selected again at the end.
  if (a->texture_unit) gl.ActiveTexture(static_cast<GLenum>(a->texture_unit));
  const size_t slot = static_cast<size_t>(level) + t->levels * (px + static_cast<size_t>(t->pieces_x) * py);
  KWO_MSG_ERRSTATE es{};
  if (!t->tags[slot]) build_piece(ctx, t, level, px, py, a->overlap, MSG_RET, &es);
  ctx->currentTexture = tex;
  const GLenum target = t->dimensions == 1 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
  gl.BindTexture(target, t->tags[slot]);
  if (!a->texture_unit || a->texture_unit == GL_TEXTURE0) gl.Enable(target);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_ALPHA_TEST);
  // Two and four channels are taken to include alpha and are blended; one and three are drawn
  // opaque.
  if (t->image.channels % 2 == 0) {
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (a->alpha_test) {
      gl.Enable(GL_ALPHA_TEST);
      gl.AlphaFunc(GL_GREATER, 0.0f);
    }
  }
  const GLint filter = a->interpolate ? GL_LINEAR : GL_NEAREST;
  gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
  // Also needed for drawing at all: each name holds a single image, and GL's default reduction
  // filter expects a full set of mipmaps.
  gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  if (a->texture_unit) gl.ActiveTexture(GL_TEXTURE0);
}

void destroy_texture(KWO_DS_CONTEXT *ctx, KWO_DS_TEXTURE *tex, int action, KWO_MSG_ERRSTATE *es) {
  if (!tex) return;
  KWO_DS_RTEXTURE *t = rtex(tex);
  if (t->owns_data && t->image.data) KWO_MemFree(t->image.data);
  t->image.data = nullptr;
  const size_t names = static_cast<size_t>(t->levels) * t->pieces_x * t->pieces_y;
  // Names can be deleted only with the context current, so this is skipped without a context or
  // while selecting; the memory below is freed in either case.
  if (t->tags && ctx && !(ctx->flags & KWO_DS_SELECTING) && ctx->dist) {
    bool any = false;
    for (size_t i = 0; i < names; ++i) any = any || t->tags[i];
    // The context is switched only if at least one piece was ever built.
    if (any && ctx->dist->MakeCurrent && ctx->dist->MakeCurrent(ctx, action, es)) {
      for (size_t i = 0; i < names; ++i)
        if (t->tags[i]) swr_gl().DeleteTextures(1, &t->tags[i]);
      if (ctx->dist->ReleaseCurrent) ctx->dist->ReleaseCurrent(ctx, action, es);
    }
  }
  // Clears the context's pointer before the record it points into is freed.
  if (ctx && ctx->currentTexture == tex) ctx->currentTexture = nullptr;
  KWO_MemFree(t->tags);
  KWO_MemFree(t);
}

void get_tile_grid(void *tex, int16_t *nx, int16_t *ny) {
  // No texture counts as a grid of one piece, and either output may be null.
  const KWO_DS_RTEXTURE *t = tex ? rtex(static_cast<KWO_DS_TEXTURE *>(tex)) : nullptr;
  if (nx) *nx = t ? t->pieces_x : 1;
  if (ny) *ny = t ? t->pieces_y : 1;
}

void *create_shader(KWO_DS_CONTEXT *, const void *, int action, KWO_MSG_ERRSTATE *es) {
  // The record is a single zero integer that destroy_shader frees; the shader description is
  // ignored.
  auto *p = static_cast<int32_t *>(KWO_MemAllocErrstate(sizeof(int32_t), "shader cache", action, es));
  if (p) *p = 0;
  return p;
}
void destroy_shader(KWO_DS_CONTEXT *, void *rec, int, KWO_MSG_ERRSTATE *) {
  if (rec) KWO_MemFree(rec);
}

}  // namespace

int32_t swr_max_texture_size() {
  if (g_max_override > 0) return g_max_override;
  // Test switch: a smaller largest texture, so that splitting into pieces
  // can be seen with small images.
  if (const char *e = std::getenv("KWO_TEST_MAX_TEXTURE_SIZE")) {
    const long v = std::strtol(e, nullptr, 10);
    // Values outside 16 to 65536, including text that is not a number, are ignored and GL is asked
    // instead.
    if (v >= 16 && v <= 65536) return static_cast<int32_t>(v);
  }
  GLint m = 0;
  swr_gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &m);
  // If the query leaves m at 0, 2048 is assumed.
  return m > 0 ? m : 2048;
}

// Returns the former override so that a caller can put it back. Textures already created keep the
// layout stored in their records.
int32_t swr_set_max_texture_size(int32_t m) {
  const int32_t old = g_max_override;
  g_max_override = m;
  return old;
}

void swr_install_textures(DIST *t) {
  // create_texture calls the former creator through savedCreateTexture, so that slot must hold a
  // different function or the call would never end.
  t->CreateTexture = create_texture;
  t->SetTexture = set_texture;
  t->DestroyTexture = destroy_texture;
  t->GetTileGrid = get_tile_grid;
  t->CreateShader = create_shader;
  t->DestroyShader = destroy_shader;
}

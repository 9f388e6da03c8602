// Pixel images: where textures cannot serve (indexed destinations, vector
// output, RENDER_METHOD=1) an image is kept as bytes on the host and copied
// to the drawable with glDrawPixels in window coordinates, zoomed to its
// rectangle and cut to the viewport.
#include <GL/glu.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo/ds_services.h"
#include "swrender/swr.h"
#include "swrender/swr_feedback.h"
#include "swrender/swr_image.h"
#include "swrender/swr_table.h"
#include "values/fp_to_int.h"

namespace {

const char *const kCacheUse = "Mesa image cache";
const char *const kPixelsUse = "Mesa Image data";

GLenum pixel_format(int32_t channels, int32_t indexed) {
  switch (channels) {
    case 1:
      return indexed == 1 ? GL_COLOR_INDEX : GL_LUMINANCE;
    case 2:
      return GL_LUMINANCE_ALPHA;
    case 3:
      return GL_RGB;
    default:
      return GL_RGBA;
  }
}

// One value of the description as a byte (other types clamped).
UCHAR byte_at(const UCHAR *p, int32_t type) {
  switch (type) {
    case TYP_INT: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<UCHAR>(std::clamp<int>(v, 0, 255));
    }
    case TYP_UINT: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<UCHAR>(std::min<int>(v, 255));
    }
    case TYP_FLOAT: {
      float v;
      std::memcpy(&v, p, 4);
      // NaN is 0, as a value below the range.
      return !(v > 0.0f) ? 0 : static_cast<UCHAR>(std::min(v, 255.0f));
    }
    default:
      return *p;
  }
}

// The window rectangle (relative to the viewport) of the image's corners.
bool window_rect(KWO_DS_CONTEXT *ctx, const KWO_DS_DRAW_IMAGE_ARGS *a, float out[6]) {
  const float *w = a->window_rect;
  if (!a->world_rect) {
    std::memcpy(out, w, 6 * sizeof(float));
    return true;
  }
  const KwoGL &gl = swr_gl();
  double mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, pm[16];
  GLint vp[4];
  if (a->transform_mode) {
    const bool host = (ctx->flags & KWO_DS_MMMODELVIEW) && ctx->matrixManager && ctx->matrixManager->modelView.top;
    if (host)
      std::memcpy(mv, ctx->matrixManager->modelView.top->m, sizeof mv);
    else
      gl.GetDoublev(GL_MODELVIEW_MATRIX, mv);
  }
  gl.GetDoublev(GL_PROJECTION_MATRIX, pm);
  gl.GetIntegerv(GL_VIEWPORT, vp);
  const double *r = a->world_rect;
  double p0[3], p1[3];
  if (gluProject(r[0], r[1], r[2], mv, pm, vp, &p0[0], &p0[1], &p0[2]) != GL_TRUE ||
      gluProject(r[3], r[4], r[2], mv, pm, vp, &p1[0], &p1[1], &p1[2]) != GL_TRUE)
    return false;
  out[0] = static_cast<float>(std::min(p0[0], p1[0]) - vp[0]);
  out[1] = static_cast<float>(std::min(p0[1], p1[1]) - vp[1]);
  out[2] = static_cast<float>(p0[2]);
  out[3] = static_cast<float>(std::max(p0[0], p1[0]) - vp[0]);
  out[4] = static_cast<float>(std::max(p0[1], p1[1]) - vp[1]);
  out[5] = static_cast<float>(p1[2]);
  // Projection leaves whole-pixel corners a rounding error off, which the
  // floors of the cut would turn into a pixel.
  for (int i : {0, 1, 3, 4})
    if (std::fabs(out[i] - std::round(out[i])) < 1e-3f) out[i] = std::round(out[i]);
  return true;
}

// Places the raster position at any window position, also outside the
// viewport, with depth z.
void set_raster_pos(float x, float y, float z) {
  const KwoGL &gl = swr_gl();
  gl.PushAttrib(GL_ENABLE_BIT | GL_TRANSFORM_BIT | GL_VIEWPORT_BIT);
  double proj[16];
  gl.GetDoublev(GL_PROJECTION_MATRIX, proj);
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.MatrixMode(GL_MODELVIEW);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.Disable(GL_SCISSOR_TEST);
  gl.DepthRange(z, z);
  const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  gl.Viewport(ix - 1, iy - 1, 2, 2);
  gl.RasterPos3f(x - ix, y - iy, 0);
  gl.PopMatrix();
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadMatrixd(proj);
  gl.PopAttrib();
}

// glDrawPixels ignores clip planes: the view-plane rectangle (widened by a
// fifth on every side), cut by the enabled planes, becomes a stencil mask,
// and the planes are turned off for the copy. False when no plane is on.
bool clip_mask_begin(KWO_DS_CONTEXT *ctx) {
  if (ctx->clipPlaneCount <= 0) return false;
  const KwoGL &gl = swr_gl();
  double mv[16], inv[16];
  gl.GetDoublev(GL_MODELVIEW_MATRIX, mv);
  if (!KWO_MMInvertMat_d(mv, inv)) return false;
  gl.Enable(GL_STENCIL_TEST);
  gl.ClearStencil(0);
  gl.Clear(GL_STENCIL_BUFFER_BIT);
  gl.StencilFunc(GL_ALWAYS, 1, 1);
  gl.StencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
  gl.PushAttrib(GL_COLOR_BUFFER_BIT);
  gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  gl.StencilMask(1);
  const double *r = ctx->viewRect, *e = ctx->eye;
  const double x0 = r[0] - e[0] - 0.2 * r[2], y0 = r[1] - e[1] - 0.2 * r[3];
  const double x1 = x0 + 1.4 * r[2], y1 = y0 + 1.4 * r[3], z = -e[2];
  const double corners[4][3] = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
  gl.Begin(GL_POLYGON);
  for (const auto &p : corners) {
    double m[3];
    for (int j = 0; j < 3; ++j) m[j] = p[0] * inv[j] + p[1] * inv[4 + j] + p[2] * inv[8 + j] + inv[12 + j];
    gl.Vertex3dv(m);
  }
  gl.End();
  gl.PopAttrib();
  gl.StencilFunc(GL_EQUAL, 1, 1);
  gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  for (int i = 0; i < ctx->clipPlaneCount; ++i) gl.Disable(GL_CLIP_PLANE0 + i);
  return true;
}

void clip_mask_end(KWO_DS_CONTEXT *ctx) {
  const KwoGL &gl = swr_gl();
  for (int i = 0; i < ctx->clipPlaneCount; ++i) gl.Enable(GL_CLIP_PLANE0 + i);
  gl.Disable(GL_STENCIL_TEST);
}

int format_channels(GLenum format) {
  return format == GL_RGBA ? 4 : format == GL_RGB ? 3 : format == GL_LUMINANCE_ALPHA ? 2 : 1;
}

const char *const kInterpUse = "interp image";
constexpr int64_t kMostInterpBytes = int64_t{1} << 34;

// The pixels resampled to iw x ih, kept in the cache while the drawn size
// stays; false when they cannot be made (said why): the draw goes on unscaled.
bool resampled(KWO_DS_IMAGE_CACHE *c, int32_t iw, int32_t ih) {
  if (c->interp_pixels && c->interp_width == iw && c->interp_height == ih) return true;
  if (c->interp_pixels) KWO_MemFree(c->interp_pixels);
  c->interp_pixels = nullptr;
  c->interp_width = c->interp_height = 0;
  const GLenum format = static_cast<GLenum>(c->format);
  KWO_MSG_ERRSTATE es{};
  // A rectangle far past any screen is not worth a copy of its size.
  const int64_t bytes = int64_t{iw} * ih * format_channels(format);
  void *buf = bytes <= kMostInterpBytes
                  ? KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(bytes), kInterpUse, MSG_SUPPRESS, &es)
                  : nullptr;
  if (!buf && bytes > kMostInterpBytes)
    KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_ERRNO, ENOMEM, MSG_SUPPRESS, &es, kInterpUse);
  if (buf && KWO_gluScaleImage(format, c->width, c->height, GL_UNSIGNED_BYTE, c->pixels, iw, ih, GL_UNSIGNED_BYTE,
                               buf, MSG_SUPPRESS, &es) == 0) {
    c->interp_pixels = buf;
    c->interp_width = iw;
    c->interp_height = ih;
    return true;
  }
  if (buf) KWO_MemFree(buf);
  KWO_MessageThrowErrstate(MSG_RET, &es);
  return false;
}

// Colour indices on an RGB drawable, expanded on the host through the
// current colour table (this Mesa draws colour-index pixels black).
bool lut_colors(KWO_DS_CONTEXT *ctx, const UCHAR *px, int32_t cols, int32_t rows, std::vector<UCHAR> &rgb,
                const KWO_DS_DRAW_IMAGE_ARGS *a) {
  UCHAR *lut = nullptr;
  int32_t n = 0, must_free = 0;
  KWO_MSG_ERRSTATE es{};
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_INTERLEAVED, &lut, &n, &must_free, a->action, a->errstate ? a->errstate : &es);
  if (!lut) return false;
  const size_t npx = static_cast<size_t>(cols) * rows;
  rgb.resize(npx * 3);
  for (size_t i = 0; i < npx; ++i)
    for (int q = 0; q < 3; ++q) rgb[i * 3 + q] = px[i] < n ? lut[px[i] * 3 + q] : 255;
  if (must_free) KWO_MemFree(lut);
  return true;
}

// An indexed destination draws into RGBA here: colour images are dithered
// to indices of its colour table first, indices go through its index map
// (the first 256 entries; indices past them give 0), and each index is
// shown as its colour-table entry, which reading back maps to the index.
bool index_colors(KWO_DS_CONTEXT *ctx, const UCHAR *px, GLenum format, int32_t cols, int32_t rows,
                  std::vector<UCHAR> &rgb, const KWO_DS_DRAW_IMAGE_ARGS *a) {
  KWO_MSG_ERRSTATE local{};
  KWO_MSG_ERRSTATE *es = a->errstate ? a->errstate : &local;
  UCHAR *lut = nullptr;
  int32_t n = 0, must_free = 0;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &n, &must_free, a->action, es);
  if (!lut || n <= 0) return false;
  struct FreeLut {
    UCHAR *p;
    ~FreeLut() {
      if (p) KWO_MemFree(p);
    }
  } free_lut{must_free ? lut : nullptr};
  const size_t npx = static_cast<size_t>(cols) * rows;
  std::vector<UCHAR> dithered;
  const UCHAR *index = px;
  if (format != GL_COLOR_INDEX) {
    UCHAR *inv = nullptr;
    KWO_DSGetCurrentInvTable(ctx, &inv, a->action, es);
    if (!inv) return false;
    dithered.resize(npx);
    KWO_DS_TEXTURE src{}, dst{};
    src.data = const_cast<UCHAR *>(px);
    src.width = dst.width = cols;
    src.height = dst.height = rows;
    src.channels = format_channels(format);
    src.rowStride = cols * src.channels;
    src.type = dst.type = TYP_BYTE;
    dst.data = dithered.data();
    dst.channels = 1;
    dst.rowStride = cols;
    if (!KWO_DSDitherImage(&src, &dst, lut, std::min(n, 256), inv, a->action, es)) return false;
    index = dithered.data();
  }
  int32_t map[256];
  const int32_t mapped = ctx->colorIndexMap ? std::min(ctx->indexMapCount, 256) : 0;
  for (int i = 0; i < 256; ++i)
    map[i] = !ctx->colorIndexMap ? i : i < mapped ? (ctx->colorIndexMap[i] & 0xFFFF) : 0;
  rgb.resize(npx * 3);
  for (size_t i = 0; i < npx; ++i) {
    const int k = std::min(map[index[i]], n - 1);
    for (int q = 0; q < 3; ++q) rgb[i * 3 + q] = lut[static_cast<size_t>(q) * n + k];
  }
  return true;
}

}  // namespace

void *swr_pixel_create(KWO_DS_CONTEXT *, const KWO_DS_IMAGE *im, const KWO_DS_IMAGE_CACHE_ARGS *a, int action,
                       KWO_MSG_ERRSTATE *es) {
  if (!im->data || im->channels < 1 || im->channels > 4 || im->interleave < 0 || im->interleave > 2) return nullptr;
  auto *c = static_cast<KWO_DS_IMAGE_CACHE *>(KWO_MemAllocErrstate(sizeof(KWO_DS_IMAGE_CACHE), kCacheUse, action, es));
  if (!c) return nullptr;
  std::memset(c, 0, sizeof *c);
  c->kind = 1;
  c->width = im->width;
  c->height = im->height;
  c->channels = im->channels;
  c->blend = a->blend;
  c->channel_mask = a->channel_mask;
  c->data_type = GL_UNSIGNED_BYTE;
  c->format = static_cast<int32_t>(pixel_format(im->channels, im->indexed));
  c->source = *im;
  c->source.data = nullptr;
  c->shader = a->shader;
  // Always a copy of our own, pixel interleaved, ORDER's mirror done here:
  // the image's array may be replaced while the cache lives.
  const int esz = swr_type_size(im->type), ch = im->channels;
  const size_t row = static_cast<size_t>(im->width) * ch;
  auto *px = static_cast<UCHAR *>(KWO_MemAllocErrstate(row * im->height, kPixelsUse, action, es));
  if (!px) {
    KWO_MemFree(c);
    return nullptr;
  }
  const auto *src = static_cast<const UCHAR *>(im->data);
  for (int32_t y = 0; y < im->height; ++y) {
    UCHAR *dst = px + static_cast<size_t>(a->flip ? im->height - 1 - y : y) * row;
    for (int32_t x = 0; x < im->width; ++x)
      for (int k = 0; k < ch; ++k) {
        int64_t off;
        if (im->interleave == 0)
          off = int64_t{y} * im->stride + (int64_t{x} * ch + k) * esz;
        else if (im->interleave == 1)
          off = (int64_t{y} * ch + k) * im->stride + int64_t{x} * esz;
        else
          off = (int64_t{k} * im->height + y) * im->stride + int64_t{x} * esz;
        dst[static_cast<size_t>(x) * ch + k] = byte_at(src + off, im->type);
      }
  }
  c->pixels = px;
  c->owns_pixels = 1;
  if (a->free_data) {
    KWO_MemFree(const_cast<KWO_DS_IMAGE *>(im)->data);
    const_cast<KWO_DS_IMAGE *>(im)->data = nullptr;
  }
  return c;
}

void swr_pixel_draw(KWO_DS_CONTEXT *ctx, KWO_DS_IMAGE_CACHE *c, const KWO_DS_DRAW_IMAGE_ARGS *a) {
  if (c->kind != 1 || !c->pixels) return;
  float r[6];
  if (!window_rect(ctx, a, r)) return;
  const float x = r[0], y = r[1], w = r[3] - r[0], h = r[4] - r[1], z = r[2];
  // A rectangle that is not finite (coordinates beyond the float range)
  // covers no pixel that could be named.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return;
  // Sizes of 2^31 pixels and more give the most negative count: no resampling.
  const int wi = kwo_values::fp_to_i32(w), hi = kwo_values::fp_to_i32(h);
  if (wi == 0 || hi == 0) return;
  const bool rgb_dest = ctx->colorModel != 1;
  // A capture hands the writers colours, whatever the destination.
  const bool capturing = (ctx->flags & KWO_DS_FEEDBACK) != 0;
  // The pixels to copy are made before any state is pushed: a missing
  // colour table leaves nothing to undo.
  const UCHAR *pixels = static_cast<const UCHAR *>(c->pixels);
  GLenum format = static_cast<GLenum>(c->format);
  int32_t cols = c->width, rows = c->height;
  if (a->interpolate && wi > 0 && hi > 0 && (wi != cols || hi != rows) && resampled(c, wi, hi)) {
    pixels = static_cast<const UCHAR *>(c->interp_pixels);
    cols = c->interp_width;
    rows = c->interp_height;
  }
  std::vector<UCHAR> expanded;
  bool shown = true;
  if (!rgb_dest && !capturing)
    shown = index_colors(ctx, pixels, format, cols, rows, expanded, a);
  else if (format == GL_COLOR_INDEX)
    shown = lut_colors(ctx, pixels, cols, rows, expanded, a);
  if (!shown) return;
  if (!expanded.empty()) {
    pixels = expanded.data();
    format = GL_RGB;
  }
  const KwoGL &gl = swr_gl();
  const float vpw = ctx->viewport[2], vph = ctx->viewport[3];
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.PushAttrib(GL_SCISSOR_BIT | GL_TRANSFORM_BIT | GL_VIEWPORT_BIT);
  if (rgb_dest)
    gl.ColorMask((c->channel_mask >> 16) & 0xFF ? GL_TRUE : GL_FALSE, (c->channel_mask >> 8) & 0xFF ? GL_TRUE : GL_FALSE,
                 c->channel_mask & 0xFF ? GL_TRUE : GL_FALSE, GL_TRUE);
  const int src = (c->blend >> 4) & 0xF, dst = (c->blend >> 8) & 0xF;
  const bool src_ok = src >= 1 && src <= 8, dst_ok = dst >= 1 && dst <= 8;
  if (rgb_dest && (src_ok || dst_ok)) {
    gl.Enable(GL_BLEND);
    gl.BlendFunc(src_ok ? swr_blend_factor(src) : GL_ONE, dst_ok ? swr_blend_factor(dst) : GL_ZERO);
  } else {
    gl.Disable(GL_BLEND);
  }
  // The stencil mask's polygon would reach a capture as a polygon of its own.
  const bool masked = !capturing && clip_mask_begin(ctx);
  gl.MatrixMode(GL_PROJECTION);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.MatrixMode(GL_MODELVIEW);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.Viewport(static_cast<GLint>(ctx->viewport[0]), static_cast<GLint>(ctx->viewport[1]), static_cast<GLsizei>(vpw),
              static_cast<GLsizei>(vph));
  gl.Scissor(static_cast<GLint>(ctx->viewport[0]), static_cast<GLint>(ctx->viewport[1]), static_cast<GLsizei>(vpw),
             static_cast<GLsizei>(vph));
  gl.Enable(GL_SCISSOR_TEST);
  gl.Ortho(0, vpw, 0, vph, 0, 1);
  // Rectangles larger than the viewport are cut to it (nearest samples).
  float dx = x, dy = y, dw = w, dh = h;
  std::vector<UCHAR> cropped;
  const int pc = format_channels(format);
  bool draw = true;
  if (w > vpw || h > vph || cols > vpw || rows > vph) {
    // Window positions in doubles, cut to the viewport before they become
    // pixel numbers: the rectangle may reach far beyond the int range.
    const double fx = std::floor(x), fy = std::floor(y);
    const auto cut = [](double v, float n) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(n))); };
    const int cx0 = cut(fx, vpw), cx1 = cut(fx + std::floor(w), vpw);
    const int cy0 = cut(fy, vph), cy1 = cut(fy + std::floor(h), vph);
    draw = cx1 > cx0 && cy1 > cy0;
    if (draw) {
      const double cw = std::ceil(w), chh = std::ceil(h);
      cropped.resize(static_cast<size_t>(cx1 - cx0) * (cy1 - cy0) * pc);
      for (int i = 0; i < cy1 - cy0; ++i) {
        const int sr = static_cast<int>(std::min<double>(rows - 1, std::floor((i + cy0 - fy) * rows / chh)));
        for (int j = 0; j < cx1 - cx0; ++j) {
          const int sc = static_cast<int>(std::min<double>(cols - 1, std::floor((j + cx0 - fx) * cols / cw)));
          std::memcpy(&cropped[(static_cast<size_t>(i) * (cx1 - cx0) + j) * pc],
                      pixels + (static_cast<size_t>(sr) * cols + sc) * pc, pc);
        }
      }
      pixels = cropped.data();
      cols = cx1 - cx0;
      rows = cy1 - cy0;
      dx = static_cast<float>(cx0);
      dy = static_cast<float>(cy0);
      dw = static_cast<float>(cols);
      dh = static_cast<float>(rows);
    }
  } else if (std::fabs(x) > 1e9f || std::fabs(y) > 1e9f) {
    draw = false;  // no larger than the viewport and that far away: outside it
  }
  if (draw) {
    gl.RasterPos2f(0, 0);
    gl.PixelZoom(dw / cols, dh / rows);
    set_raster_pos(dx + ctx->viewport[0], dy + ctx->viewport[1], z);
    gl.DrawPixels(cols, rows, format, GL_UNSIGNED_BYTE, pixels);
    if (capturing) {
      const int32_t kind = pc == 4 ? 5 : pc == 3 ? 4 : pc == 2 ? 3 : 2;
      KWO_MSG_ERRSTATE es{};
      swr_feedback_keep_image(ctx, pixels, cols, rows, kind, c->channel_mask, dw, dh, a->action,
                              a->errstate ? a->errstate : &es);
    }
  }
  gl.PixelZoom(1, 1);
  if (masked) clip_mask_end(ctx);
  gl.MatrixMode(GL_PROJECTION);
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
  gl.PopMatrix();
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.Disable(GL_BLEND);
  gl.PixelTransferi(GL_MAP_COLOR, 0);
  gl.PopAttrib();
}

// View set-up on OpenGL's own matrix stacks (projection, model-view,
// viewport, scissor), raw access to the depth buffer, and the colour read-back
// the destinations take their pictures with.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "kwo.h"
#include "kwo/ds_services.h"
#include "swrender/swr_table.h"

namespace {

// NaN, infinities and magnitudes from 2e9 up become 0, because casting a float outside GLint's
// range is undefined in C++. Everything else is cut towards zero: 10.9 gives 10 and -0.5 gives 0.
GLint trunc_gl(float v) { return std::isfinite(v) && std::fabs(v) < 2.0e9f ? static_cast<GLint>(v) : 0; }

void load_model_view_identity(KWO_DS_CONTEXT *) {
  const KwoGL &gl = swr_gl();
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
}

// The matrix mode stays GL_PROJECTION: the caller switches back.
void load_projection_identity(KWO_DS_CONTEXT *ctx) {
  const KwoGL &gl = swr_gl();
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  swr_marker(ctx, kSwrMarkProjectionIdentity, nullptr, 0);
}

// Leaves GL_PROJECTION as the matrix mode, just as load_projection_identity does, so model-view
// work has to switch the mode first.
void load_pick_projection(KWO_DS_CONTEXT *ctx) {
  const KwoGL &gl = swr_gl();
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  swr_marker_viewport(ctx, kSwrMarkPickProjection, nullptr, 0);
}

// Callers pass top before bottom; OpenGL takes bottom first.
void set_frustum(KWO_DS_CONTEXT *, double l, double r, double t, double b, double n, double f) {
  swr_gl().Frustum(l, r, b, t, n, f);
}
void set_ortho(KWO_DS_CONTEXT *, double l, double r, double t, double b, double n, double f) {
  swr_gl().Ortho(l, r, b, t, n, f);
}

// Multiplies into the top matrix of whichever stack the current matrix mode selects; a null matrix
// leaves it unchanged.
void mult_matrix(KWO_DS_CONTEXT *, const double *m) {
  if (m) swr_gl().MultMatrixd(m);
}
void load_matrix(KWO_DS_CONTEXT *, const float *m, int32_t) {
  if (m) swr_gl().LoadMatrixf(m);
}
// Works on the stack of the current matrix mode, so a push and its matching pop must run under the
// same mode. The result is 1 in both routines, and the error state is not filled in.
int push_matrix(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) {
  swr_gl().PushMatrix();
  return 1;
}
int pop_matrix(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) {
  swr_gl().PopMatrix();
  return 1;
}

void set_viewport(KWO_DS_CONTEXT *ctx, const float *vp) {
  if (!vp) return;
  // The default routine records the rectangle in the context and its
  // matrix manager.
  if (auto *r = reinterpret_cast<KWO_DS_RENDERER_DIST *>(ctx->dist); r && r->savedSetViewport)
    r->savedSetViewport(ctx, vp);
  const KwoGL &gl = swr_gl();
  gl.Viewport(trunc_gl(vp[0]), trunc_gl(vp[1]), trunc_gl(vp[2]), trunc_gl(vp[3]));
  // The scissor box follows the viewport because glClear ignores the viewport and is limited only
  // by the scissor. Whether the test is on is decided in set_scissor, not here.
  gl.Scissor(trunc_gl(vp[0]), trunc_gl(vp[1]), trunc_gl(vp[2]), trunc_gl(vp[3]));
}

// The box is given in fractions of the viewport and placed relative to its
// origin.
void set_scissor(KWO_DS_CONTEXT *ctx, const float *box) {
  const KwoGL &gl = swr_gl();
  // No box, or one without width or height, means no clipping. The test is switched off and the
  // rectangle stays as it was.
  if (!box || box[2] == 0.0f || box[3] == 0.0f) {
    gl.Disable(GL_SCISSOR_TEST);
    return;
  }
  const float *vp = ctx->viewport;
  // With a viewport of {100, 50, 400, 200}, the box {0.25, 0.5, 0.5, 0.5} becomes x 200, y 150,
  // width 200, height 100.
  gl.Scissor(trunc_gl(vp[0] + box[0] * vp[2]), trunc_gl(vp[1] + box[1] * vp[3]), trunc_gl(box[2] * vp[2]),
             trunc_gl(box[3] * vp[3]));
  gl.Enable(GL_SCISSOR_TEST);
}

// rect is x, y, width and height in pixels, counted from the viewport's origin. The caller owns
// the returned floats, and *flag is 1 only when there is a buffer to own.
void *read_depth_buffer(KWO_DS_CONTEXT *ctx, const float *rect, int32_t *flag, int action, KWO_MSG_ERRSTATE *es) {
  if (flag) *flag = 0;
  if (!rect) return nullptr;
  const GLint w = trunc_gl(rect[2]), h = trunc_gl(rect[3]);
  if (w <= 0 || h <= 0) return nullptr;
  auto *out = static_cast<float *>(KWO_MemAllocErrstate(
      static_cast<KWO_UMEMINT>(w) * static_cast<KWO_UMEMINT>(h) * sizeof(float), "Mesa Get Z Buffer", action, es));
  if (!out) return nullptr;
  const KwoGL &gl = swr_gl();
  // These groups hold the viewport and the matrix mode, so PopAttrib brings both back once the
  // pixel view is finished.
  gl.PushAttrib(GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
  swr_pixel_view_begin(ctx);
  // Rows of floats are multiples of 4 bytes, so this alignment adds no padding and the w * h
  // allocation fits. Pixel-store settings are client state that PopAttrib does not restore, which
  // is why each reader sets its own.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(trunc_gl(rect[0] + ctx->viewport[0]), trunc_gl(rect[1] + ctx->viewport[1]), w, h, GL_DEPTH_COMPONENT,
                GL_FLOAT, out);
  swr_pixel_view_end();
  gl.PopAttrib();
  if (flag) *flag = 1;
  return out;
}

void write_depth_buffer(KWO_DS_CONTEXT *ctx, const void *values, const float *rect, int32_t *flag) {
  if (flag) *flag = 0;
  if (!values || !rect) return;
  const GLint w = trunc_gl(rect[2]), h = trunc_gl(rect[3]);
  if (w <= 0 || h <= 0) return;
  const KwoGL &gl = swr_gl();
  gl.PushAttrib(GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
  swr_pixel_view_begin(ctx);
  // OpenGL writes depth only while the depth test is enabled. Turning the test off would discard
  // the values, so it is on and GL_ALWAYS lets each one through.
  gl.Enable(GL_DEPTH_TEST);
  // Colour-index drawables render in RGBA here too: the colour mask serves both.
  gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  gl.DepthFunc(GL_ALWAYS);
  // The raster position passes through the current matrices and viewport, whereas ReadPixels in
  // read_depth_buffer takes window coordinates and needs the viewport origin added.
  gl.RasterPos2f(rect[0], rect[1]);
  gl.DrawPixels(w, h, GL_DEPTH_COMPONENT, GL_FLOAT, values);
  // The colour mask is not in the attribute groups pushed above, so PopAttrib would leave colour
  // writes off; they are turned on again by hand.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  swr_pixel_view_end();
  gl.PopAttrib();
  if (flag) *flag = 1;
}

// The nearest entry of the colour table, lowest index on a tie.
UCHAR nearest_index(const UCHAR *lut, int32_t n, const UCHAR *rgb) {
  int best = 0;
  int64_t best_d = INT64_MAX;
  for (int i = 0; i < n; ++i) {
    int64_t d = 0;
    for (int c = 0; c < 3; ++c) {
      // The table is planar: all reds, then all greens, then all blues. With 256 entries, the
      // green of entry 5 is at 256 + 5 = 261.
      const int64_t e = int64_t{lut[static_cast<size_t>(c) * n + i]} - rgb[c];
      d += e * e;
    }
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return static_cast<UCHAR>(best);
}

// Colour-index drawables render in RGBA here: each pixel is mapped back to
// the nearest index of the destination's colour table.
bool rgba_to_index(KWO_DS_CONTEXT *ctx, const UCHAR *rgba, UCHAR *out, int64_t npix, int64_t w, int64_t stride,
                   int action, KWO_MSG_ERRSTATE *es) {
  UCHAR *lut = nullptr;
  int32_t n = 0, must_free = 0;
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &n, &must_free, action, es);
  if (!lut || n <= 0) return false;
  // Remembers colours already matched, so the table is searched once per distinct colour rather
  // than once per pixel.
  std::unordered_map<uint32_t, UCHAR> seen;
  for (int64_t i = 0; i < npix; ++i) {
    const UCHAR *p = rgba + 4 * i;
    // Alpha is left out, so pixels differing only in alpha share an entry. Red 1, green 2, blue 3
    // gives 0x030201.
    const uint32_t key = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    auto it = seen.find(key);
    const UCHAR idx = it != seen.end() ? it->second : (seen[key] = nearest_index(lut, std::min(n, 256), p));
    out[(i / w) * stride + i % w] = idx;
  }
  if (must_free) KWO_MemFree(lut);
  return true;
}

void *read_image(KWO_DS_CONTEXT *ctx, const void *request, int32_t *allocated, int action, KWO_MSG_ERRSTATE *es) {
  if (allocated) *allocated = 0;
  const auto *rq = static_cast<const KWO_DS_READ_REQUEST *>(request);
  // Only tightly packed rows are accepted: the stride must be exactly width times channels.
  if (!rq || rq->channels < 1 || rq->channels > 4 || rq->width <= 0 || rq->height <= 0 ||
      rq->stride != rq->width * rq->channels)
    return nullptr;
  const bool indexed = rq->indexed == 1 && rq->channels == 1;
  const int64_t w = rq->width, h = rq->height, npix = w * h;
  auto *out = static_cast<UCHAR *>(
      KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(npix * rq->channels), "image data", action, es));
  if (!out) return nullptr;
  UCHAR *rgba = out;
  // An indexed result has one byte per pixel but is read as RGBA, so it needs a second buffer four
  // times as large. Other requests are read straight into out.
  if (indexed) {
    rgba = static_cast<UCHAR *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(npix * 4), "image data", action, es));
    if (!rgba) {
      KWO_MemFree(out);
      return nullptr;
    }
  }
  static const GLenum formats[5] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
  const KwoGL &gl = swr_gl();
  gl.PushAttrib(GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
  swr_pixel_view_begin(ctx);
  gl.ReadBuffer(ctx->drawBuffer == 1 ? GL_FRONT : GL_BACK);
  // Rows must not be padded. At an alignment of 4, an RGB row of 5 pixels would take 16 bytes
  // instead of 15 and run past the allocation.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(trunc_gl(ctx->viewport[0]), trunc_gl(ctx->viewport[1]), rq->width, rq->height,
                indexed ? GL_RGBA : formats[rq->channels], GL_UNSIGNED_BYTE, rgba);
  // The read buffer belongs to an attribute group that was not pushed, so it is set back to
  // GL_BACK explicitly.
  gl.ReadBuffer(GL_BACK);
  swr_pixel_view_end();
  gl.PopAttrib();
  if (indexed) {
    const bool ok = rgba_to_index(ctx, rgba, out, npix, w, w, action, es);
    KWO_MemFree(rgba);
    if (!ok) {
      KWO_MemFree(out);
      return nullptr;
    }
  }
  if (allocated) *allocated = 1;
  return out;
}

}  // namespace

// Replaces only the entries named here. set_viewport still calls the routine held in
// savedSetViewport, which is not stored here and must not be set_viewport itself, or the call
// would recurse.
void swr_install_view(DIST *t) {
  t->ResetModelView = load_model_view_identity;
  t->BeginProjection = load_pick_projection;
  t->ResetProjection = load_projection_identity;
  t->SetFrustum = set_frustum;
  t->SetOrtho = set_ortho;
  t->SetViewport = set_viewport;
  t->SetScissor = set_scissor;
  t->MultMatrix = mult_matrix;
  t->PopMatrix = pop_matrix;
  t->PushMatrix = push_matrix;
  t->LoadMatrix = load_matrix;
  t->ReadDepthBuffer = read_depth_buffer;
  t->WriteDepthBuffer = write_depth_buffer;
  t->ReadImage = read_image;
}

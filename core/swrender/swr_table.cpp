// The renderer's device-services table: KWO_DS_MesaInit builds the renderer
// form from a device's default table and fills the slots of every renderer
// part; here also the context slots (BeginUse, Clear, Flush, DestroyContext,
// GetDeviceInfo), the process-wide renderer state and the feedback markers.
#include "swrender/swr_table.h"

#include <algorithm>
#include <cstring>

#include "devservices/ds_internal.h"
#include "kwo.h"
#include "kwo/ds_services.h"
#include "swrender/swr_feedback.h"
#include "swrender/swr_image.h"

namespace {

// Label passed both when the new table is allocated and when the given one is freed.
const char *const kTableUse = "Mesa DIST";

// Process-wide: the largest drawable, read from OSMesa once; the resident
// tile textures and their byte count, emptied whenever a table is built.
int32_t g_max_viewport[2] = {0, 0};
void *g_tile_ring = nullptr;
uint64_t g_tile_bytes = 0;

// Puts shininess, line width, line style and alpha back to fixed defaults, so values left from an
// earlier use do not carry over. No GL call is made here.
int begin_use(KWO_DS_CONTEXT *ctx, int, KWO_MSG_ERRSTATE *) {
  ctx->shininess = 25.0f;
  ctx->lineWidth = 0;
  ctx->lineStyle = 0;
  ctx->alpha = 1.0f;
  return 1;
}
int end_use(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return 1; }
int instance_supported(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return 1; }
void begin_view(KWO_DS_CONTEXT *) {}
// Returns 0 without touching the context, unlike the neighbouring stubs that return 1.
int activate_shader(KWO_DS_CONTEXT *, void *, const void *, KWO_MSG_ERRSTATE *) { return 0; }
void deactivate_shader(KWO_DS_CONTEXT *, void *) {}
void set_primitive_class(KWO_DS_CONTEXT *ctx, int32_t c) { ctx->primitiveClass = c; }
void set_stencil_fill(KWO_DS_CONTEXT *ctx, int32_t v) { ctx->stencilFill = v; }
void flush(KWO_DS_CONTEXT *) { swr_gl().Flush(); }

// Releases what the renderer hung on the context before the record itself goes. The instance image
// is destroyed through the context's own table, so this must happen while ctx and ctx->dist are
// still usable. A null context is ignored.
void destroy_context(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!ctx) return;
  if (ctx->instanceBuffer) KWO_MemFreeErrstate(ctx->instanceBuffer, "instance");
  ctx->instanceBuffer = nullptr;
  if (ctx->instanceImage && ctx->dist && ctx->dist->DestroyImageCache)
    ctx->dist->DestroyImageCache(ctx, ctx->instanceImage, action, errstate);
  ctx->instanceImage = nullptr;
  // The matrix manager, the font context and the record itself.
  kwo_ds::destroy_context(ctx, action, errstate);
}

// The clear colour as red, green, blue in 0..1 for the 706 marker. An index
// outside the colour table (or no table) gives black.
void clear_rgb(KWO_DS_CONTEXT *ctx, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  if (ctx->colorModel != 1) {
    for (int i = 0; i < 3; ++i) out[i] = ctx->color[i] / 255.0f;
    return;
  }
  // The table is planar: all n reds, then all greens, then all blues. With n = 256 and index 10
  // the components are read at 10, 266 and 522. The lookup may hand over a table the caller must
  // release, hence must_free.
  UCHAR *lut = nullptr;
  int32_t n = 0, must_free = 0;
  KWO_MSG_ERRSTATE es{};
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &n, &must_free, MSG_SUPPRESS, &es);
  const int index = ctx->color[0];
  if (lut && index < n)
    for (int i = 0; i < 3; ++i) out[i] = lut[static_cast<size_t>(i) * n + index] / 255.0f;
  if (lut && must_free) KWO_MemFree(lut);
}

// Clears the given rectangle, or the context's whole viewport without one. Only the scissor state
// is saved and restored; the viewport, clear colour and draw buffer set here stay in force after
// the return.
void clear(KWO_DS_CONTEXT *ctx, const int32_t *rect, int32_t clear_depth) {
  const KwoGL &gl = swr_gl();
  gl.PushAttrib(GL_SCISSOR_BIT);
  std::memcpy(&ctx->clearColor, ctx->color, 4);
  if (ctx->colorModel == 1) {
    // No colour-index contexts here: the index clears with its table colour.
    UCHAR rgb[3];
    // When the lookup fails, the GL clear colour is left as it was.
    if (swr_index_color(ctx, ctx->color[0], rgb)) gl.ClearColor(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f);
  } else {
    gl.ClearColor(ctx->color[0] / 255.0f, ctx->color[1] / 255.0f, ctx->color[2] / 255.0f, 1.0f);
  }
  // A rectangle of zero width or height counts as none. glClear ignores the viewport, so the
  // scissor is what confines the clear to the rectangle.
  if (rect && rect[2] != 0 && rect[3] != 0) {
    gl.Viewport(rect[0], rect[1], rect[2], rect[3]);
    gl.Scissor(rect[0], rect[1], rect[2], rect[3]);
    gl.Enable(GL_SCISSOR_TEST);
  } else {
    gl.Viewport(static_cast<GLint>(ctx->viewport[0]), static_cast<GLint>(ctx->viewport[1]),
                static_cast<GLsizei>(ctx->viewport[2]), static_cast<GLsizei>(ctx->viewport[3]));
  }
  gl.DrawBuffer(ctx->drawBuffer == 1 ? GL_FRONT : GL_BACK);
  // In selection and feedback nothing is rasterised, so the buffers are left alone; feedback
  // records a marker below instead.
  if (!(ctx->flags & (KWO_DS_SELECTING | KWO_DS_FEEDBACK)))
    gl.Clear(clear_depth ? (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT) : GL_COLOR_BUFFER_BIT);
  gl.PopAttrib();
  // The marker reads GL_VIEWPORT back, so it must come after the viewport was set above. That is
  // how the cleared rectangle gets into the feedback stream along with the colour.
  if (ctx->flags & KWO_DS_FEEDBACK) {
    float rgb[3];
    clear_rgb(ctx, rgb);
    swr_marker_viewport(ctx, kSwrMarkClear, rgb, 3);
  }
}

// Copies n 4-byte integers, or nothing at all when the buffer is too small: two values need a size
// of at least 8. Returns 1 on success, 0 otherwise.
int put_ints(void *buf, int32_t size, const GLint *v, int n) {
  if (size < 4 * n) return 0;
  std::memcpy(buf, v, 4 * static_cast<size_t>(n));
  return 1;
}

// Answers one query by code, returning 0 for a code outside 0..15, a null buffer or one too small.
// Strings need room for their terminator too and are never truncated.
int get_device_info(KWO_DS_CONTEXT *, int32_t code, void *buf, int32_t size) {
  if (code < 0 || code > 15 || !buf) return 0;
  const KwoGL &gl = swr_gl();
  if (code <= 2 || code == 11) {
    static const GLenum which[3] = {GL_RENDERER, GL_VERSION, GL_VENDOR};
    const char *s = code == 11 ? "" : reinterpret_cast<const char *>(gl.GetString(which[code]));
    if (!s) return 0;
    const size_t n = std::strlen(s) + 1;
    if (size < 0 || static_cast<size_t>(size) < n) return 0;
    std::memcpy(buf, s, n);
    return 1;
  }
  GLint v[2] = {0, 0};
  switch (code) {
    case 3:
    case 7:
      v[0] = v[1] = swr_max_texture_size();
      return put_ints(buf, size, v, 2);
    case 4:
      gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, v);
      return put_ints(buf, size, v, 2);
    case 5:
      gl.GetIntegerv(GL_MAX_CLIP_PLANES, v);
      return put_ints(buf, size, v, 1);
    case 6:
      v[0] = 1;
      return put_ints(buf, size, v, 1);
    // The remaining codes succeed with a single 0, taken from the initialised v.
    default:
      return put_ints(buf, size, v, 1);
  }
}

// Runs on a copy of the device's table, so a slot not assigned here or by the install calls that
// follow keeps the device's default.
void fill_slots(DIST *t) {
  t->DestroyContext = destroy_context;
  t->Clear = clear;
  t->Flush = flush;
  t->GetDeviceInfo = get_device_info;
  t->BeginUse = begin_use;
  t->EndUse = end_use;
  t->EndView = begin_view;
  t->InstanceSupported = instance_supported;
  t->SetPrimitiveClass = set_primitive_class;
  t->SetStencilFill = set_stencil_fill;
  t->ActivateShader = activate_shader;
  t->DeactivateShader = deactivate_shader;
}

}  // namespace

// Each value travels as its own pass-through token, the marker's code first. A marker with 7
// values therefore puts 8 tokens into the feedback buffer, and a reader has to know the count for
// each code.
void swr_marker(KWO_DS_CONTEXT *ctx, SwrMarker token, const float *values, int n) {
  if (!(ctx->flags & KWO_DS_FEEDBACK)) return;
  const KwoGL &gl = swr_gl();
  gl.PassThrough(static_cast<GLfloat>(token));
  for (int i = 0; i < n; ++i) gl.PassThrough(values[i]);
}

// Sends the current GL viewport as the first four values, then at most four extras, the limit of
// v. The clear marker's 3 colour components make 7 values.
void swr_marker_viewport(KWO_DS_CONTEXT *ctx, SwrMarker token, const float *extra, int n) {
  if (!(ctx->flags & KWO_DS_FEEDBACK)) return;
  float v[8] = {};
  swr_gl().GetFloatv(GL_VIEWPORT, v);
  for (int i = 0; i < n && i < 4; ++i) v[4 + i] = extra[i];
  swr_marker(ctx, token, v, 4 + std::min(n, 4));
}

// The result is never below 1, so sizes in points do not shrink under a pixel each. A resolution
// of half kSwrPointRes gives 2; twice kSwrPointRes would give 0.5 and is raised to 1. A resolution
// of zero or less also gives 1.
double swr_pixels_per_point(const KWO_DS_CONTEXT *ctx) {
  const double p = ctx->resolution[0] > 0 ? kSwrPointRes / ctx->resolution[0] : 1.0;
  return p > 1.0 ? p : 1.0;
}

// Sets up drawing in window pixels: with a 640 x 480 viewport, x runs 0..640 and y 0..480. Both
// matrices are pushed, so each call needs a matching swr_pixel_view_end. The projection matrix is
// left current.
void swr_pixel_view_begin(KWO_DS_CONTEXT *ctx) {
  const KwoGL &gl = swr_gl();
  gl.MatrixMode(GL_MODELVIEW);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.MatrixMode(GL_PROJECTION);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.Viewport(static_cast<GLint>(ctx->viewport[0]), static_cast<GLint>(ctx->viewport[1]),
              static_cast<GLsizei>(ctx->viewport[2]), static_cast<GLsizei>(ctx->viewport[3]));
  gl.Ortho(0, static_cast<GLint>(ctx->viewport[2]), 0, static_cast<GLint>(ctx->viewport[3]), 0, 1);
}

// Pops both matrices and leaves the modelview matrix current. The viewport set by
// swr_pixel_view_begin is not put back.
void swr_pixel_view_end() {
  const KwoGL &gl = swr_gl();
  gl.MatrixMode(GL_PROJECTION);
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
  gl.PopMatrix();
}

// Looks an index up in the current colour table, through the context's index map if it has one.
// Only an index outside that map gives false, with rgb untouched; having no table gives black and
// true.
bool swr_index_color(KWO_DS_CONTEXT *ctx, int index, UCHAR rgb[3]) {
  int mapped = index;
  if (ctx->colorIndexMap) {
    if (index < 0 || index >= ctx->indexMapCount) return false;
    mapped = ctx->colorIndexMap[index];
  }
  rgb[0] = rgb[1] = rgb[2] = 0;
  UCHAR *lut = nullptr;
  int32_t n = 0, must_free = 0;
  KWO_MSG_ERRSTATE es{};
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &n, &must_free, MSG_SUPPRESS, &es);
  if (lut && n > 0) {
    // An index past the table takes the nearest end: 300 in a table of 256 reads entry 255. The n
    // > 0 test above keeps the clamp's bounds in order.
    const int i = std::clamp(mapped, 0, n - 1);
    for (int c = 0; c < 3; ++c) rgb[c] = lut[static_cast<size_t>(c) * n + i];
  }
  if (lut && must_free) KWO_MemFree(lut);
  return true;
}

extern "C" {

// Takes ownership of the given table: it is freed on success and when GL cannot be loaded, so the
// caller must go on with the returned pointer only. Null in gives null out.
DIST *KWO_DS_MesaInit(DIST *given) {
  if (!given) return nullptr;
  const char *why = nullptr;
  const KwoGL *gl = kwo_gl_mesa(&why);
  if (!gl) {
    KWO_MemFreeErrstate(given, kTableUse);
    return nullptr;
  }
  const uint32_t flags = static_cast<uint32_t>(given->flags);
  // The record and its extension share one allocation. If both flags are set, the window extension
  // wins here and again at its initialisation below.
  size_t words = KWO_DS_RENDERER_WORDS;
  if (flags & KWO_DS_FLAG_WINEXT) words += sizeof(KWO_DS_WINEXT) / sizeof(void *);
  else if (flags & KWO_DS_FLAG_PRINTEXT) words += sizeof(KWO_DS_PRINTEXT) / sizeof(void *);
  auto *r = static_cast<KWO_DS_RENDERER_DIST *>(
      KWO_MemAllocErrstate(words * sizeof(void *), kTableUse, MSG_EXIT, nullptr));
  std::memset(r, 0, words * sizeof(void *));
  std::memcpy(&r->dist, given, sizeof(DIST));
  DIST *t = &r->dist;
  const bool has_ext = (flags & (KWO_DS_FLAG_WINEXT | KWO_DS_FLAG_PRINTEXT)) != 0;
  // The extension lies directly behind the record and is set up afresh, not copied from the given
  // table. Without one, the pointer refers to the table itself.
  t->extension = has_ext ? static_cast<void *>(r + 1) : static_cast<void *>(t);
  if (flags & KWO_DS_FLAG_WINEXT) KWO_DS_WinInit(static_cast<KWO_DS_WINEXT *>(t->extension));
  else if (flags & KWO_DS_FLAG_PRINTEXT) KWO_DS_PrintInit(static_cast<KWO_DS_PRINTEXT *>(t->extension));
  KWO_MemFreeErrstate(given, kTableUse);
  // Asked only while both sizes are still zero, so later tables reuse the first answer.
  if (g_max_viewport[0] == 0 && g_max_viewport[1] == 0) {
    gl->OSMesaGetIntegerv(OSMESA_MAX_WIDTH, &g_max_viewport[0]);
    gl->OSMesaGetIntegerv(OSMESA_MAX_HEIGHT, &g_max_viewport[1]);
  }
  r->maxViewport[0] = g_max_viewport[0];
  r->maxViewport[1] = g_max_viewport[1];
  // Keeps the device's own CreateTexture and SetViewport; this has to precede the install calls,
  // after which the slots may hold other functions.
  r->savedCreateTexture = t->CreateTexture;
  r->savedSetViewport = t->SetViewport;
  fill_slots(t);
  swr_install_view(t);
  swr_install_state(t);
  swr_install_polygons(t);
  swr_install_lights(t);
  swr_install_select(t);
  swr_install_polylines(t);
  swr_install_images(t);
  swr_install_text(t);
  swr_install_instances(t);
  swr_install_feedback(t);
  t->name = "Mesa3D";
  g_tile_ring = nullptr;
  g_tile_bytes = 0;
  return t;
}

}  // extern "C"

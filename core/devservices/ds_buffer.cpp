// The BUFFER device: the renderer's table over an off-screen OSMesa context
// drawing into a frame buffer in memory, with the context, drawable and
// kept-instance routines of its own.
//
// One OpenGL context is current per thread: binding goes through the
// destination context stack, a frame buffer is never freed while a context
// still draws into it, and the remembered current context is forgotten
// whenever the binding may have changed.
#include <cstring>

#include "devservices/ds_internal.h"
#include "devservices/ds_offscreen.h"
#include "kwo/og_dest.h"
#include "swrender/swr_table.h"

namespace {

const char *const kFrameUse = "Mesa Frame Buffer";

// The renderer's own teardown of a context, kept before the slot is replaced.
KWO_DS_DestroyContext_fn g_renderer_destroy = nullptr;
// The renderer's read-back, for what the frame buffer cannot answer itself.
KWO_DS_ReadImage_fn g_renderer_read = nullptr;
namespace off = kwo_ds::offscreen;

struct InstanceHeader {
  UCHAR *color;
  int32_t depthWidth;
  int32_t depthHeight;
  int32_t rowBytes;
  int32_t depthBytes;  // per value, as the renderer reports it
  int64_t spare;
};

const KwoGL &gl() { return *kwo_gl_mesa(); }
int32_t width_of(const KWO_DS_CONTEXT *ctx) { return ctx->drawableRect[2]; }
int32_t height_of(const KWO_DS_CONTEXT *ctx) { return ctx->drawableRect[3]; }
KWO_UMEMINT frame_bytes(int32_t w, int32_t h) { return static_cast<KWO_UMEMINT>(w) * static_cast<KWO_UMEMINT>(h) * 4; }

int bind(KWO_DS_CONTEXT *ctx) {
  return off::bind(ctx->osmesaContext, ctx->frameBuffer, width_of(ctx), height_of(ctx), width_of(ctx)) ? 1 : 0;
}

void free_frame(KWO_DS_CONTEXT *ctx, const char *use) {
  off::unbind_if_current(ctx->osmesaContext);
  if (ctx->frameBuffer) KWO_MemFreeErrstate(ctx->frameBuffer, use);
  ctx->frameBuffer = nullptr;
}

// A size the renderer can draw: positive and within its largest viewport.
bool size_ok(KWO_DS_CONTEXT *ctx, int32_t w, int32_t h) {
  int32_t max[4];
  ctx->dist->GetMaxDrawableSize(ctx, max);
  return w > 0 && h > 0 && w <= max[2] && h <= max[3];
}

const char *identification() { return "[Buffer Mesa Device][1.0][Orvane, Inc.][]"; }

KWO_DS_CONTEXT *create_context(int32_t color_model, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_DS_CONTEXT *ctx = kwo_ds::create_context(color_model, action, errstate);
  if (!ctx) return nullptr;
  ctx->primitiveClass = 0;
  ctx->drawBuffer = 1;
  ctx->colorModel = color_model;
  return ctx;
}

void destroy_drawable(KWO_DS_CONTEXT *ctx, int, KWO_MSG_ERRSTATE *) {
  if (!ctx) return;
  free_frame(ctx, kFrameUse);
  KWO_MesaForgetCurrent();
  off::destroy(ctx->osmesaContext);
  ctx->osmesaContext = nullptr;
}

void destroy_context(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!ctx) return;
  destroy_drawable(ctx, action, errstate);
  if (ctx->instanceBuffer) KWO_MemFreeErrstate(ctx->instanceBuffer, "instance buffer");
  ctx->instanceBuffer = nullptr;
  g_renderer_destroy(ctx, action, errstate);
}

int reactivate(KWO_DS_CONTEXT *ctx) { return bind(ctx); }

int make_current(KWO_DS_CONTEXT *ctx, int, KWO_MSG_ERRSTATE *) {
  if (!ctx->osmesaContext || !ctx->frameBuffer) return 0;
  KWO_MesaForgetCurrent();
  if (!bind(ctx)) return 0;
  return KWO_igSrcDestPushContext(ctx, reactivate);
}

void release_current(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { off::pop_context(); }

int create_drawable(KWO_DS_CONTEXT *ctx, const int32_t *rect, int32_t, int32_t, void *, int action,
                    KWO_MSG_ERRSTATE *errstate) {
  if (!rect || !size_ok(ctx, rect[2], rect[3])) {
    KWO_MessageSyscode2(KWO_M_GR2_ZEROSCENE, 0, 0, action, errstate);
    return 0;
  }
  destroy_drawable(ctx, action, errstate);  // a second call replaces the first
  ctx->drawableRect[0] = ctx->drawableRect[1] = 0;
  ctx->drawableRect[2] = rect[2];
  ctx->drawableRect[3] = rect[3];
  ctx->frameBuffer = static_cast<UCHAR *>(KWO_MemAllocErrstate(frame_bytes(rect[2], rect[3]), kFrameUse, action, errstate));
  if (!ctx->frameBuffer) return 0;
  std::memset(ctx->frameBuffer, 0, frame_bytes(rect[2], rect[3]));
  // No colour-index contexts here: an indexed buffer renders RGBA with its
  // table's colours and is read back as indices.
  ctx->osmesaContext = off::create(OSMESA_RGBA);
  if (!ctx->osmesaContext) {
    free_frame(ctx, kFrameUse);
    return 0;
  }
  return 1;
}

void get_max_drawable(KWO_DS_CONTEXT *ctx, int32_t *out) {
  if (!out) return;
  const auto *r = reinterpret_cast<const KWO_DS_RENDERER_DIST *>(ctx->dist);
  out[0] = out[1] = 0;
  out[2] = r ? r->maxViewport[0] : 0;
  out[3] = r ? r->maxViewport[1] : 0;
}

void get_drawable_rect(KWO_DS_CONTEXT *ctx, int32_t *out) {
  if (out) std::memcpy(out, ctx->drawableRect, sizeof ctx->drawableRect);
}

int set_drawable_size(KWO_DS_CONTEXT *ctx, const int32_t *rect, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!rect) return 0;
  if (rect[2] == width_of(ctx) && rect[3] == height_of(ctx)) return 1;
  if (!size_ok(ctx, rect[2], rect[3])) {
    KWO_MessageSyscode2(KWO_M_GR2_ZEROSCENE, 0, 0, action, errstate);
    return 0;
  }
  const bool was_current = off::is_current(ctx->osmesaContext);
  ctx->drawableRect[0] = ctx->drawableRect[1] = 0;
  ctx->drawableRect[2] = rect[2];
  ctx->drawableRect[3] = rect[3];
  free_frame(ctx, "Mesa Buffer");
  ctx->frameBuffer =
      static_cast<UCHAR *>(KWO_MemAllocErrstate(frame_bytes(rect[2], rect[3]), "Mesa Buffer", action, errstate));
  if (!ctx->frameBuffer) return 0;
  std::memset(ctx->frameBuffer, 0, frame_bytes(rect[2], rect[3]));
  // A context that was drawing goes on drawing, into the new buffer.
  if (was_current) bind(ctx);
  return 1;
}

int instance_supported(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return 1; }

// The whole depth buffer of the current context moves as 32-bit values
// (exact for any depth size the renderer reports) through pixel reads and
// writes over a pixel-exact view of the drawable.
constexpr int32_t kDepthBytes = 4;

bool is_current(KWO_DS_CONTEXT *ctx) { return ctx->frameBuffer && off::is_current(ctx->osmesaContext); }

void whole_drawable_view(KWO_DS_CONTEXT *ctx, GLbitfield attribs) {
  const KwoGL &g = gl();
  g.PushAttrib(attribs | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
  g.MatrixMode(GL_PROJECTION);
  g.PushMatrix();
  g.LoadIdentity();
  g.Ortho(0, width_of(ctx), 0, height_of(ctx), 0, 1);
  g.MatrixMode(GL_MODELVIEW);
  g.PushMatrix();
  g.LoadIdentity();
  g.Viewport(0, 0, width_of(ctx), height_of(ctx));
}

void end_view() {
  const KwoGL &g = gl();
  g.MatrixMode(GL_PROJECTION);
  g.PopMatrix();
  g.MatrixMode(GL_MODELVIEW);
  g.PopMatrix();
  g.PopAttrib();
}

void read_depth(KWO_DS_CONTEXT *ctx, void *out) {
  whole_drawable_view(ctx, GL_PIXEL_MODE_BIT);
  gl().PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl().ReadPixels(0, 0, width_of(ctx), height_of(ctx), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, out);
  end_view();
}

void write_depth(KWO_DS_CONTEXT *ctx, const void *values) {
  const KwoGL &g = gl();
  whole_drawable_view(ctx, GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
  g.Disable(GL_SCISSOR_TEST);
  g.Enable(GL_DEPTH_TEST);
  g.DepthMask(GL_TRUE);
  g.DepthFunc(GL_ALWAYS);
  g.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  g.RasterPos2i(0, 0);
  g.DrawPixels(width_of(ctx), height_of(ctx), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, values);
  end_view();
}

// The saved colours go back through OpenGL: the renderer keeps its own copy
// of the picture and copies it out to the frame buffer when drawing
// finishes, so bytes written straight into the frame buffer are lost.
void write_color(KWO_DS_CONTEXT *ctx, const UCHAR *rgba) {
  const KwoGL &g = gl();
  whole_drawable_view(ctx, GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
  g.Disable(GL_SCISSOR_TEST);
  g.Disable(GL_DEPTH_TEST);
  g.Disable(GL_BLEND);
  g.Disable(GL_ALPHA_TEST);
  g.Disable(GL_LIGHTING);
  g.Disable(GL_TEXTURE_2D);
  g.Disable(GL_TEXTURE_1D);
  g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  g.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  g.RasterPos2i(0, 0);
  g.DrawPixels(width_of(ctx), height_of(ctx), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  end_view();
}

int create_instance(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!is_current(ctx)) return 0;
  const int32_t w = width_of(ctx), h = height_of(ctx), bytes = kDepthBytes;
  const KWO_UMEMINT dsize = static_cast<KWO_UMEMINT>(w) * static_cast<KWO_UMEMINT>(h) * static_cast<KWO_UMEMINT>(bytes);
  const KWO_UMEMINT csize = frame_bytes(width_of(ctx), height_of(ctx));
  auto *inst = static_cast<InstanceHeader *>(ctx->instanceBuffer);
  if (inst && (inst->depthWidth != w || inst->depthHeight != h || inst->depthBytes != bytes ||
               inst->rowBytes != width_of(ctx) * 4)) {
    KWO_MemFreeErrstate(inst, "instance buffer");
    ctx->instanceBuffer = inst = nullptr;
  }
  if (!inst) {
    inst = static_cast<InstanceHeader *>(
        KWO_MemAllocErrstate(sizeof(InstanceHeader) + csize + dsize, "instance cache", action, errstate));
    if (!inst) return 0;
    std::memset(inst, 0, sizeof *inst);
    ctx->instanceBuffer = inst;
  }
  inst->depthWidth = w;
  inst->depthHeight = h;
  inst->depthBytes = bytes;
  inst->rowBytes = width_of(ctx) * 4;
  auto *depth_copy = reinterpret_cast<UCHAR *>(inst + 1);
  inst->color = depth_copy + dsize;
  read_depth(ctx, depth_copy);
  gl().Finish();
  std::memcpy(inst->color, ctx->frameBuffer, csize);
  return 1;
}

int draw_instance(KWO_DS_CONTEXT *ctx, int32_t restore_depth, int32_t, int32_t) {
  auto *inst = static_cast<InstanceHeader *>(ctx->instanceBuffer);
  if (!inst || !is_current(ctx)) return 0;
  if (width_of(ctx) != inst->depthWidth || height_of(ctx) != inst->depthHeight || inst->depthBytes != kDepthBytes ||
      inst->rowBytes != width_of(ctx) * 4)
    return 0;
  SwrKeepFpFlags keep;  // Mesa's pixel paths raise flags of their own
  write_color(ctx, inst->color);
  if (restore_depth) write_depth(ctx, inst + 1);
  return 1;
}

}  // namespace

extern "C" {

// The whole drawable in RGBA is the frame buffer itself (bottom row first,
// as the read-back answers): handed out without a copy once drawing is done.
void *read_image(KWO_DS_CONTEXT *ctx, const void *request, int32_t *allocated, int action, KWO_MSG_ERRSTATE *es) {
  const auto *rq = static_cast<const KWO_DS_READ_REQUEST *>(request);
  const bool whole = rq && rq->channels == 4 && !rq->indexed && rq->width == width_of(ctx) &&
                     rq->height == height_of(ctx) && rq->stride == rq->width * 4 && ctx->viewport[0] == 0 &&
                     ctx->viewport[1] == 0;
  if (whole && is_current(ctx)) {
    gl().Finish();
    if (allocated) *allocated = 0;
    return ctx->frameBuffer;
  }
  return g_renderer_read(ctx, request, allocated, action, es);
}

DIST *KWO_DS_BufferInit(DIST *table) {
  DIST *t = KWO_DS_MesaInit(table);
  if (!t) return nullptr;
  g_renderer_destroy = t->DestroyContext;
  g_renderer_read = t->ReadImage;
  t->ReadImage = read_image;
  t->GetIdentification = identification;
  t->MakeCurrent = make_current;
  t->CreateContext = create_context;
  t->DestroyContext = destroy_context;
  t->ReleaseCurrent = release_current;
  t->CreateDrawable = create_drawable;
  t->DestroyDrawable = destroy_drawable;
  t->GetMaxDrawableSize = get_max_drawable;
  t->GetDrawableRect = get_drawable_rect;
  t->SetDrawableSize = set_drawable_size;
  t->InstanceSupported = instance_supported;
  t->CreateInstance = create_instance;
  t->DrawInstance = draw_instance;
  return t;
}

}  // extern "C"

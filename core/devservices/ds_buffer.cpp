// The BUFFER device: the renderer's table over an off-screen OSMesa context
// drawing into a frame buffer in memory, with the context, drawable and
// kept-instance routines of its own.
//
// One OpenGL context is current per thread: binding goes through the
// destination context stack, a frame buffer is never freed while a context
// still draws into it, and the remembered current context is forgotten
// whenever the binding may have changed.
#include <cstring>

#include "devservices/ds_instance.h"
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

bool is_current(KWO_DS_CONTEXT *ctx) { return ctx->frameBuffer && off::is_current(ctx->osmesaContext); }

int create_instance(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!is_current(ctx)) return 0;
  return kwo_ds::instance::create(ctx, width_of(ctx), height_of(ctx), action, errstate);
}

int draw_instance(KWO_DS_CONTEXT *ctx, int32_t restore_depth, int32_t, int32_t) {
  if (!is_current(ctx)) return 0;
  return kwo_ds::instance::draw(ctx, width_of(ctx), height_of(ctx), restore_depth) > 0 ? 1 : 0;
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

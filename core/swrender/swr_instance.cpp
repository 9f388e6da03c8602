// Kept instances of the renderer's devices: a snapshot of the colour and
// depth of everything drawn so far, put back at the start of a later draw
// so that only the changing graphics are drawn again. Both routines work
// through the context's own table, so a device that replaces the read-back,
// image or depth slots gets instances that speak its own.
#include <cstring>

#include "kwo.h"
#include "kwo/ds_image.h"
#include "swrender/swr.h"

namespace {

// The instance buffer: the image description the read-back filled, then
// width x height depth values.
float *depth_of(KWO_DS_IMAGE *d) { return reinterpret_cast<float *>(d + 1); }

void forget_buffer(KWO_DS_CONTEXT *ctx) {
  if (ctx->instanceBuffer) KWO_MemFreeErrstate(ctx->instanceBuffer, "instance buffer");
  ctx->instanceBuffer = nullptr;
}

int create_instance(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *es) {
  DIST *t = ctx ? ctx->dist : nullptr;
  if (!t) return 0;
  int32_t rect[4] = {0, 0, 0, 0};
  t->GetDrawableRect(ctx, rect);
  const int32_t w = rect[2], h = rect[3];
  if (w <= 0 || h <= 0) return 0;
  auto *d = static_cast<KWO_DS_IMAGE *>(ctx->instanceBuffer);
  if (d && (d->width != w || d->height != h)) forget_buffer(ctx), d = nullptr;
  if (ctx->instanceImage) {
    t->DestroyImageCache(ctx, ctx->instanceImage, action, es);
    ctx->instanceImage = nullptr;
  }
  if (!d) {
    const KWO_UMEMINT bytes =
        sizeof(KWO_DS_IMAGE) + static_cast<KWO_UMEMINT>(w) * static_cast<KWO_UMEMINT>(h) * sizeof(float);
    d = static_cast<KWO_DS_IMAGE *>(KWO_MemAllocErrstate(bytes, "instance buffer", action, es));
    if (!d) return 0;
    ctx->instanceBuffer = d;
  }
  std::memset(d, 0, sizeof *d);
  const float vp[4] = {0, 0, static_cast<float>(w), static_cast<float>(h)};
  t->SetViewport(ctx, vp);
  const bool indexed = ctx->colorModel == 1;
  d->width = w;
  d->height = h;
  d->channels = indexed ? 1 : 3;
  d->stride = d->channels * w;
  d->indexed = indexed ? 1 : 0;
  d->type = TYP_BYTE;

  KWO_MSG_ERRSTATE local{};
  KWO_MSG_ERRSTATE *err = es ? es : &local;
  const KWO_DS_READ_REQUEST rq = {w, h, d->channels, d->indexed, d->stride};
  int32_t allocated = 0;
  d->data = t->ReadImage(ctx, &rq, &allocated, MSG_SUPPRESS, err);
  if (!d->data) {
    forget_buffer(ctx);
    KWO_MessageThrowErrstate(action, err);
    return 0;
  }
  KWO_DS_IMAGE_CACHE_ARGS args{};
  args.channel_mask = 0xFFFFFF;
  args.free_data = allocated;
  void *pixels = d->data;
  ctx->instanceImage = t->CreateImageCache(ctx, d, nullptr, &args, MSG_SUPPRESS, err);
  if (!ctx->instanceImage) {
    if (allocated && pixels) KWO_MemFreeErrstate(pixels, "instance color buffer");
    forget_buffer(ctx);
    KWO_MessageThrowErrstate(action, err);
    return 0;
  }
  d = static_cast<KWO_DS_IMAGE *>(ctx->instanceBuffer);
  d->data = nullptr;  // the pixels now live in the image cache (or were never ours)
  const float whole[4] = {0, 0, static_cast<float>(w), static_cast<float>(h)};
  int32_t depth_allocated = 0;
  void *z = t->ReadDepthBuffer(ctx, whole, &depth_allocated, MSG_SUPPRESS, err);
  if (!z) {
    forget_buffer(ctx);
    t->DestroyImageCache(ctx, ctx->instanceImage, MSG_SUPPRESS, nullptr);
    ctx->instanceImage = nullptr;
    KWO_MessageThrowErrstate(action, err);
    return 0;
  }
  std::memcpy(depth_of(d), z, static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(float));
  if (depth_allocated) KWO_MemFreeErrstate(z, "tmp z buffer");
  return 1;
}

int draw_instance(KWO_DS_CONTEXT *ctx, int32_t restore_depth, int32_t action, int32_t) {
  DIST *t = ctx ? ctx->dist : nullptr;
  auto *d = ctx ? static_cast<KWO_DS_IMAGE *>(ctx->instanceBuffer) : nullptr;
  if (!t || !d || !ctx->instanceImage) return 0;
  int32_t rect[4] = {0, 0, 0, 0};
  t->GetDrawableRect(ctx, rect);
  const float vp[4] = {0, 0, static_cast<float>(rect[2]), static_cast<float>(rect[3])};
  t->SetViewport(ctx, vp);
  const KwoGL &gl = swr_gl();
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.Ortho(0, rect[2], 0, rect[3], 0, 1);
  t->SetLighting(ctx, 0, 0);
  gl.Disable(GL_ALPHA_TEST);
  gl.Disable(GL_DEPTH_TEST);
  KWO_DS_DRAW_IMAGE_ARGS args{};
  const float corners[6] = {0, 0, 0, static_cast<float>(d->width), static_cast<float>(d->height), 0};
  std::memcpy(args.window_rect, corners, sizeof corners);
  args.action = action;
  t->DrawImage(ctx, ctx->instanceImage, &args);
  if (restore_depth) {
    const float own[4] = {0, 0, static_cast<float>(d->width), static_cast<float>(d->height)};
    int32_t flag = 0;
    t->WriteDepthBuffer(ctx, depth_of(d), own, &flag);
  }
  return 1;
}

}  // namespace

void swr_install_instances(DIST *t) {
  t->CreateInstance = create_instance;
  t->DrawInstance = draw_instance;
}

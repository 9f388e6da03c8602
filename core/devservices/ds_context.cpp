// The common device context: made and destroyed by the default CreateContext
// and DestroyContext, and the default texture cache with its interleave
// conversion.
#include <cmath>
#include <cstring>

#include "devservices/ds_internal.h"
#include "devservices/truetype.h"

namespace {

// Each label is passed both when a block is allocated and when it is freed, so the two calls must
// keep naming the same use.
const char *const kCtxUse = "device context";
const char *const kTexUse = "texture cache";
const char *const kTexelUse = "texture texels";

// A row stride of 0 passes here; KWO_DS_ConvertTexels compares the stride with the width on its
// own.
bool valid_dims(const KWO_DS_TEXTURE *t) {
  return t->data && t->width > 0 && t->height > 0 && t->channels >= 1 && t->channels <= 4 && t->rowStride >= 0;
}

}  // namespace

namespace kwo_ds {

void (*release_window_gl)() = nullptr;

// The range test is negated so that NaN, which fails both comparisons, also gives INT32_MIN.
// -2147483648.5 lies inside the open bounds and truncates to -2147483648.
int32_t trunc_i32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Allocation errors are collected with MSG_SUPPRESS and thrown with the caller's action after the
// partial context is freed, so an action that does not return leaks nothing.
KWO_DS_CONTEXT *create_context(int32_t, int action, KWO_MSG_ERRSTATE *errstate) {
  Errstate e(errstate);
  auto *ctx = static_cast<KWO_DS_CONTEXT *>(KWO_MemAllocErrstate(sizeof(KWO_DS_CONTEXT), kCtxUse, MSG_SUPPRESS, e.es));
  if (!ctx) {
    KWO_MessageThrowErrstate(action, e.es);
    return nullptr;
  }
  // destroy_context tests matrixManager and trueTypeFont for null, so both must start as zero.
  std::memset(ctx, 0, sizeof *ctx);
  ctx->primitiveClass = 1;
  ctx->resolution[0] = ctx->resolution[1] = 1.0;
  ctx->matrixManager = KWO_MMCreate(MSG_SUPPRESS, e.es);
  if (!ctx->matrixManager) {
    KWO_MemFreeErrstate(ctx, kCtxUse);
    KWO_MessageThrowErrstate(action, e.es);
    return nullptr;
  }
  return ctx;
}

// The engine's release takes the context itself, so it has to run before the record is freed.
void destroy_context(KWO_DS_CONTEXT *ctx, int, KWO_MSG_ERRSTATE *) {
  if (!ctx) return;
  if (ctx->matrixManager) KWO_MMDestroy(ctx->matrixManager);
  ctx->matrixManager = nullptr;
  // The TrueType engine keeps a font context per device context.
  if (ctx->trueTypeFont) KWO_tt_ReleaseContext(ctx);
  ctx->trueTypeFont = nullptr;
  KWO_MemFreeErrstate(ctx, kCtxUse);
}

// Returns a record that either borrows the caller's pixels or owns a pixel-interleaved copy;
// *converted is 1 for the copy. A null descriptor gives null without a message.
KWO_DS_TEXTURE *create_texture(KWO_DS_CONTEXT *, const KWO_DS_TEXTURE *desc, int32_t *converted, const void *,
                               int action, KWO_MSG_ERRSTATE *errstate) {
  if (!desc) return nullptr;
  Errstate e(errstate);
  auto *tex = static_cast<KWO_DS_TEXTURE *>(KWO_MemAllocErrstate(sizeof(KWO_DS_TEXTURE), kTexUse, MSG_SUPPRESS, e.es));
  if (!tex) {
    KWO_MessageThrowErrstate(action, e.es);
    return nullptr;
  }
  *tex = *desc;
  tex->interleave = 0;
  KWO_DS_TEXTURE_OWNS_DATA(tex) = 0;  // the caller's pixels until converted
  if (converted) *converted = 0;
  // With one channel the planar and pixel layouts are the same bytes, so nothing is copied and the
  // caller's pixels must outlive the record.
  if (desc->channels == 1 || (desc->interleave != 1 && desc->interleave != 2)) return tex;

  const int esize = KWO_TypeSizeFunc(static_cast<unsigned>(desc->type));
  const bool dims_ok = valid_dims(desc) && esize > 0;
  // The product is taken in double so that large dimensions cannot overflow an integer before the
  // limit is tested. 1024 x 768 texels of 3 channels and 4 bytes give 9437184.
  const double bytes = dims_ok ? static_cast<double>(desc->height) * desc->width * desc->channels * esize : 0.0;
  void *texels = nullptr;
  if (dims_ok && bytes < 9.0e18)
    texels = KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(bytes), kTexelUse, MSG_SUPPRESS, e.es);
  else
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, MSG_SUPPRESS, e.es, "invalid parms");
  if (texels) {
    // The converter reads its target from tex, so data, stride and ownership are set before the
    // call.
    tex->data = texels;
    tex->rowStride = desc->channels * desc->width * esize;
    KWO_DS_TEXTURE_OWNS_DATA(tex) = 1;
    if (KWO_DS_ConvertTexels(desc, tex, desc->interleave, MSG_SUPPRESS, e.es)) {
      if (converted) *converted = 1;
      return tex;
    }
    KWO_MemFreeErrstate(texels, kTexelUse);
  }
  // Reached when the dimensions, the allocation or the conversion failed; the texels are already
  // released by then.
  KWO_MemFreeErrstate(tex, kTexUse);
  KWO_MessageThrowErrstate(action, e.es);
  return nullptr;
}

void destroy_texture(KWO_DS_CONTEXT *, KWO_DS_TEXTURE *tex, int, KWO_MSG_ERRSTATE *) {
  if (!tex) return;
  // A record that still shares the caller's pixels must not free them.
  if (tex->data && KWO_DS_TEXTURE_OWNS_DATA(tex)) KWO_MemFreeErrstate(tex->data, kTexelUse);
  KWO_MemFreeErrstate(tex, kTexUse);
}

}  // namespace kwo_ds

// Gathers line- or plane-interleaved channels into whole pixels. Source and target must agree in
// size, channels and type; nothing is written otherwise.
extern "C" int KWO_DS_ConvertTexels(const KWO_DS_TEXTURE *src, KWO_DS_TEXTURE *dst, int32_t interleave, int action,
                                    KWO_MSG_ERRSTATE *errstate) {
  const int esize = src && dst ? KWO_TypeSizeFunc(static_cast<unsigned>(src->type)) : 0;
  // A source row holds one channel, a target row all of them, hence the different stride minimums.
  const bool ok = src && dst && valid_dims(src) && valid_dims(dst) && src->width == dst->width &&
                  src->height == dst->height && src->channels == dst->channels && src->type == dst->type &&
                  esize > 0 && (interleave == 1 || interleave == 2) &&
                  int64_t{src->rowStride} >= int64_t{src->width} * esize &&
                  int64_t{dst->rowStride} >= int64_t{dst->width} * dst->channels * esize;
  if (!ok) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, errstate, "invalid parms");
    return 0;
  }
  const int64_t w = src->width, h = src->height, ch = src->channels;
  const auto *in = static_cast<const UCHAR *>(src->data);
  auto *out = static_cast<UCHAR *>(dst->data);
  const int64_t pixel = ch * esize;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t c = 0; c < ch; ++c) {
      const int64_t line = interleave == 1 ? y * ch + c : c * h + y;
      const UCHAR *s = in + line * src->rowStride;
      UCHAR *d = out + y * dst->rowStride + c * esize;
      for (int64_t x = 0; x < w; ++x) std::memcpy(d + x * pixel, s + x * esize, static_cast<size_t>(esize));
    }
  return 1;
}

// Image hand-over to devices: byte images moved between the pixel, line and
// planar interleaves, and nearest-sample scaling of a sub-rectangle.
#include <cmath>
#include <cstring>

#include "devservices/ds_internal.h"
#include "kwo/ds_services.h"

namespace {

const char *const kScratchUse = "image scratch";

// Offset of channel k of pixel x in row y for a byte image of the layout.
inline int64_t offset(int32_t interleave, int64_t s, int64_t h, int64_t c, int64_t y, int64_t k, int64_t x) {
  switch (interleave) {
    case 0: return y * s + x * c + k;
    case 1: return (y * c + k) * s + x;
    default: return (k * h + y) * s + x;
  }
}

// Bytes the image occupies, saturated so an absurd description cannot wrap.
KWO_UMEMINT image_bytes(int32_t interleave, const KWO_DS_TEXTURE *t) {
  const unsigned __int128 b = static_cast<unsigned __int128>(t->height) * static_cast<uint64_t>(t->rowStride) *
                              static_cast<uint64_t>(interleave == 0 ? 1 : t->channels);
  const KWO_UMEMINT max = ~static_cast<KWO_UMEMINT>(0);
  return b > max ? max : static_cast<KWO_UMEMINT>(b);
}

// A stride too short for its line would make lines overlap or run past.
bool layout_ok(int32_t interleave, const KWO_DS_TEXTURE *t) {
  if (interleave < 0 || interleave > 2 || t->rowStride <= 0) return false;
  const int64_t line = interleave == 0 ? int64_t{t->width} * t->channels : t->width;
  return t->rowStride >= line;
}

bool overlap(const UCHAR *a, KWO_UMEMINT na, const UCHAR *b, KWO_UMEMINT nb) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa <= pb ? pb - pa < na : pa - pb < nb;  // no sum that could wrap
}

void convert(const UCHAR *in, int32_t si, int64_t ss, UCHAR *out, int32_t di, int64_t ds, int64_t w, int64_t h,
             int64_t c) {
  if (si == 0 && di == 0) {
    for (int64_t y = 0; y < h; ++y) std::memcpy(out + y * ds, in + y * ss, static_cast<size_t>(w * c));
    return;
  }
  if (si != 0 && di != 0) {
    for (int64_t y = 0; y < h; ++y)
      for (int64_t k = 0; k < c; ++k)
        std::memcpy(out + offset(di, ds, h, c, y, k, 0), in + offset(si, ss, h, c, y, k, 0), static_cast<size_t>(w));
    return;
  }
  for (int64_t y = 0; y < h; ++y)
    for (int64_t k = 0; k < c; ++k)
      for (int64_t x = 0; x < w; ++x) out[offset(di, ds, h, c, y, k, x)] = in[offset(si, ss, h, c, y, k, x)];
}

int element_size(int32_t type) {
  switch (type) {
    case TYP_BYTE: return 1;
    case TYP_INT:
    case TYP_UINT: return 2;
    case TYP_FLOAT: return 4;
    default: return 0;
  }
}

}  // namespace

extern "C" {

int KWO_DSPrepImage(const KWO_DS_TEXTURE *src, KWO_DS_TEXTURE *dst, int32_t si, int32_t di, int action,
                    KWO_MSG_ERRSTATE *errstate) {
  const bool ok = src && dst && src->data && dst->data && src->width == dst->width &&
                  src->height == dst->height && src->channels == dst->channels && src->width > 0 &&
                  src->height > 0 && src->channels > 0 && layout_ok(si, src) && layout_ok(di, dst);
  if (!ok) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, errstate, "invalid parms");
    return 0;
  }
  const auto *in = static_cast<const UCHAR *>(src->data);
  auto *out = static_cast<UCHAR *>(dst->data);
  const KWO_UMEMINT in_bytes = image_bytes(si, src), out_bytes = image_bytes(di, dst);
  const bool same_layout = si == di && src->rowStride == dst->rowStride;
  if (in == out && same_layout) return 1;
  if (!overlap(in, in_bytes, out, out_bytes) && same_layout) {
    std::memcpy(out, in, in_bytes);
    return 1;
  }
  UCHAR *scratch = nullptr;
  if (overlap(in, in_bytes, out, out_bytes)) {
    // Converting in place: read from a copy of the source.
    scratch = static_cast<UCHAR *>(KWO_MemAllocErrstate(in_bytes, kScratchUse, action, errstate));
    if (!scratch) return 0;
    std::memcpy(scratch, in, in_bytes);
    in = scratch;
  }
  convert(in, si, src->rowStride, out, di, dst->rowStride, src->width, src->height, src->channels);
  if (scratch) KWO_MemFreeErrstate(scratch, kScratchUse);
  return 1;
}

int KWO_DSScaleImage(const KWO_DS_TEXTURE *src, KWO_DS_TEXTURE *dst, int32_t x, int32_t y, int32_t width,
                     int32_t height) {
  if (!src || !dst || src->interleave != 0 || dst->interleave != 0 || !src->data || !dst->data) return 0;
  if (src->channels != dst->channels || src->type != dst->type || src->channels > 4 || src->channels < 1) return 0;
  // An empty or negative rectangle would sample outside the source.
  if (x < 0 || y < 0 || width < 1 || height < 1) return 0;
  if (int64_t{x} + width > src->width || int64_t{y} + height > src->height) return 0;
  const int esize = element_size(src->type);
  if (esize == 0) return 1;  // element types that are not sampled
  const int64_t pixel = int64_t{src->channels} * esize;
  if (src->rowStride < src->width * pixel || dst->width < 0 || dst->height < 0 ||
      (dst->width > 0 && dst->rowStride < dst->width * pixel))
    return 0;
  if (dst->width == 0 || dst->height == 0) return 1;  // nothing to sample
  const float sx = static_cast<float>(width) / static_cast<float>(dst->width);
  const float sy = static_cast<float>(height) / static_cast<float>(dst->height);
  const auto *in = static_cast<const UCHAR *>(src->data);
  auto *out = static_cast<UCHAR *>(dst->data);
  for (int64_t i = 0; i < dst->height; ++i) {
    // Rounding of i sy can reach the rectangle's edge; keep inside it.
    int64_t row = y + static_cast<int64_t>(static_cast<float>(i) * sy);
    if (row > int64_t{y} + height - 1) row = int64_t{y} + height - 1;
    const UCHAR *line = in + row * src->rowStride;
    UCHAR *dline = out + i * dst->rowStride;
    for (int64_t j = 0; j < dst->width; ++j) {
      int64_t col = static_cast<int64_t>(static_cast<float>(j) * sx + static_cast<float>(x));
      if (col > int64_t{x} + width - 1) col = int64_t{x} + width - 1;
      std::memcpy(dline + j * pixel, line + col * pixel, static_cast<size_t>(pixel));
    }
  }
  return 1;
}

}  // extern "C"

// In-place conversions between IEEE floating point and the VAX F (32-bit)
// and D (64-bit) formats. Each VAX value is read as one little-endian word:
// bits 0-6 the top 7 mantissa bits, bits 7-14 the exponent (excess 128,
// value 0.1m times 2 to the exponent minus 128), bit 15 the sign, then the
// remaining mantissa in 16-bit parts, most significant first.
#include <cstdint>
#include <cstring>

#include "kwo/strings.h"

namespace {

constexpr uint32_t kVaxFMax = 0xFFFF7FFFu;               // every bit but the sign
constexpr uint64_t kVaxDMax = 0xFFFFFFFFFFFF7FFFull;

template <typename U>
U load(const unsigned char *p) {
  U v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename U>
void store(unsigned char *p, U v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

extern "C" {

KWO_EXPORT void KWO_CvtFloatToVAX(void *data, KWO_MEMINT n) {
  auto *p = static_cast<unsigned char *>(data);
  for (KWO_MEMINT i = 0; i < n; ++i, p += 4) {
    uint32_t v = load<uint32_t>(p);
    uint32_t sign = v >> 31, e = (v >> 23) & 0xFF, m = v & 0x7FFFFF;
    uint32_t w;
    if (e == 0 && m == 0)
      w = 0;
    else if (e == 255 && m == 0)
      w = kVaxFMax | (sign << 15);
    else
      w = ((m >> 16) & 0x7F) | (((e + 2) & 0xFF) << 7) | (sign << 15) | ((m & 0xFFFF) << 16);
    store(p, w);
  }
}

KWO_EXPORT void KWO_CvtVAXToFloat(void *data, KWO_MEMINT n) {
  auto *p = static_cast<unsigned char *>(data);
  for (KWO_MEMINT i = 0; i < n; ++i, p += 4) {
    uint32_t w = load<uint32_t>(p);
    uint32_t sign = (w >> 15) & 1, e = (w >> 7) & 0xFF, hi = w & 0x7F, lo = w >> 16;
    uint32_t v;
    if (e == 0 && hi == 0 && lo == 0)
      v = 0;
    else if ((w & kVaxFMax) == kVaxFMax)
      v = (sign << 31) | 0x7F800000u;
    else
      v = (sign << 31) | (((e - 2) & 0xFF) << 23) | (hi << 16) | lo;
    store(p, v);
  }
}

KWO_EXPORT void KWO_CvtDoubleToVAX(void *data, KWO_MEMINT n) {
  auto *p = static_cast<unsigned char *>(data);
  for (KWO_MEMINT i = 0; i < n; ++i, p += 8) {
    uint64_t v = load<uint64_t>(p);
    uint64_t sign = v >> 63, e = (v >> 52) & 0x7FF, m = v & 0xFFFFFFFFFFFFFull;
    uint64_t w;
    if (e == 0 && m == 0) {
      w = 0;
    } else if (e == 2047 && m == 0) {
      w = kVaxDMax | (sign << 15);
    } else {
      uint64_t mm = m << 3;  // 55-bit VAX mantissa
      w = ((mm >> 48) & 0x7F) | (((e - 894) & 0xFF) << 7) | (sign << 15) | (((mm >> 32) & 0xFFFF) << 16) |
          (((mm >> 16) & 0xFFFF) << 32) | ((mm & 0xFFFF) << 48);
    }
    store(p, w);
  }
}

KWO_EXPORT void KWO_CvtVAXToDouble(void *data, KWO_MEMINT n) {
  auto *p = static_cast<unsigned char *>(data);
  for (KWO_MEMINT i = 0; i < n; ++i, p += 8) {
    uint64_t w = load<uint64_t>(p);
    uint64_t sign = (w >> 15) & 1, e = (w >> 7) & 0xFF, hi = w & 0x7F;
    uint64_t p1 = (w >> 16) & 0xFFFF, p2 = (w >> 32) & 0xFFFF, p3 = w >> 48;
    uint64_t v;
    if (e == 0 && hi == 0 && p1 == 0) {
      v = 0;
    } else if ((w & kVaxDMax) == kVaxDMax) {
      v = (sign << 63) | 0x7FF0000000000000ull;
    } else {
      uint64_t mm = (hi << 48) | (p1 << 32) | (p2 << 16) | p3;
      v = (sign << 63) | ((e + 894) << 52) | (mm >> 3);
    }
    store(p, v);
  }
}

}  // extern "C"

// KWO_gluScaleImage: resamples a tightly packed pixel rectangle to another
// size and component type through a float work buffer. Magnification in both
// directions interpolates bilinearly; anything else averages the (up to) 2x2
// input pixels at each sample point. Values are not normalised: a byte 255
// becomes 255.0 and goes back by truncation, keeping the low bits.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kwo.h"
#include "kwo/ds_services.h"

namespace {

int components(uint32_t format) {
  switch (format) {
    case GL_RGB:
      return 3;
    case GL_RGBA:
      return 4;
    case GL_LUMINANCE_ALPHA:
      return 2;
    default:
      return 1;
  }
}

bool valid_type(uint32_t type) { return type >= GL_BYTE && type <= GL_FLOAT; }

float load(const void *data, uint32_t type, int64_t i) {
  switch (type) {
    case GL_BYTE:
      return static_cast<const int8_t *>(data)[i];
    case GL_UNSIGNED_BYTE:
      return static_cast<const uint8_t *>(data)[i];
    case GL_SHORT:
      return static_cast<const int16_t *>(data)[i];
    case GL_UNSIGNED_SHORT:
      return static_cast<const uint16_t *>(data)[i];
    case GL_INT: {
      int32_t v;
      std::memcpy(&v, static_cast<const char *>(data) + 4 * i, 4);
      return static_cast<float>(v);
    }
    case GL_UNSIGNED_INT: {
      uint32_t v;
      std::memcpy(&v, static_cast<const char *>(data) + 4 * i, 4);
      return static_cast<float>(v);
    }
    default: {
      float v;
      std::memcpy(&v, static_cast<const char *>(data) + 4 * i, 4);
      return v;
    }
  }
}

// Truncation toward zero through 64 bits: NaN gives 0, values past the
// 64-bit range saturate, and the store keeps the low bits of the result.
uint64_t truncated_bits(float v) {
  if (std::isnan(v)) return 0;
  constexpr float kLimit = 9223372036854775808.0f;  // 2^63
  if (v >= kLimit) return static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (v <= -kLimit) return static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
  return static_cast<uint64_t>(static_cast<int64_t>(v));
}

void store(void *data, uint32_t type, int64_t i, float v) {
  if (type == GL_FLOAT) {
    std::memcpy(static_cast<char *>(data) + 4 * i, &v, 4);
    return;
  }
  const uint64_t bits = truncated_bits(v);
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      static_cast<uint8_t *>(data)[i] = static_cast<uint8_t>(bits & 0xFFu);
      break;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: {
      const auto s = static_cast<uint16_t>(bits & 0xFFFFu);
      std::memcpy(static_cast<char *>(data) + 2 * i, &s, 2);
      break;
    }
    default: {
      const auto w = static_cast<uint32_t>(bits & 0xFFFFFFFFu);
      std::memcpy(static_cast<char *>(data) + 4 * i, &w, 4);
      break;
    }
  }
}

float scale_factor(int32_t in, int32_t out) {
  return out > 1 ? static_cast<float>(in - 1) / static_cast<float>(out - 1) : static_cast<float>(in - 1);
}

// Work values no address space holds (2^45 floats, 128 TiB): refused as
// memory that cannot be had, before anything is asked of the allocator.
constexpr int64_t kMostWork = int64_t{1} << 45;

// Values of a w x h image of c components, at most kMostWork + 1.
int64_t work_values(int32_t w, int32_t h, int c) {
  const int64_t pixels = int64_t{w} * h;
  return pixels > kMostWork / c ? kMostWork + 1 : pixels * c;
}

}  // namespace

extern "C" KWO_EXPORT int32_t KWO_gluScaleImage(uint32_t format, int32_t width_in, int32_t height_in, uint32_t type_in,
                                                const void *data_in, int32_t width_out, int32_t height_out,
                                                uint32_t type_out, void *data_out, int action,
                                                KWO_MSG_ERRSTATE *errstate) {
  if (format < GL_COLOR_INDEX || format > GL_LUMINANCE_ALPHA) return GLU_INVALID_ENUM;
  if (!valid_type(type_in) || !valid_type(type_out)) return GL_INVALID_ENUM;
  if (width_in <= 0 || height_in <= 0 || width_out <= 0 || height_out <= 0 || !data_in || !data_out)
    return GLU_INVALID_VALUE;
  const int c = components(format);
  const int64_t n_in = work_values(width_in, height_in, c), n_out = work_values(width_out, height_out, c);
  if (n_in + n_out > kMostWork) {
    KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_ERRNO, ENOMEM, action, errstate, "image scaling work buffer");
    return GLU_OUT_OF_MEMORY;
  }
  KWO_VARIABLE *var = nullptr;
  auto *work = reinterpret_cast<float *>(
      KWO_GetScratchErrstate(&var, static_cast<KWO_MEMINT>(n_in + n_out), sizeof(float), action, errstate));
  if (!work) return GLU_OUT_OF_MEMORY;
  float *in = work, *out = work + n_in;
  for (int64_t i = 0; i < n_in; ++i) in[i] = load(data_in, type_in, i);
  const float sx = scale_factor(width_in, width_out), sy = scale_factor(height_in, height_out);
  const bool bilinear = sx < 1.0f && sy < 1.0f;
  auto at = [&](int64_t row, int64_t col, int k) { return in[(row * width_in + col) * c + k]; };
  for (int32_t i = 0; i < height_out; ++i) {
    const float y = static_cast<float>(i) * sy;
    const int64_t y0 = std::min<int64_t>(static_cast<int64_t>(y), height_in - 1);
    const int64_t y1 = std::min<int64_t>(y0 + 1, height_in - 1);
    const float fy = y - static_cast<float>(y0);
    for (int32_t j = 0; j < width_out; ++j) {
      const float x = static_cast<float>(j) * sx;
      const int64_t x0 = std::min<int64_t>(static_cast<int64_t>(x), width_in - 1);
      const int64_t x1 = std::min<int64_t>(x0 + 1, width_in - 1);
      const float fx = x - static_cast<float>(x0);
      float *o = out + (int64_t{i} * width_out + j) * c;
      for (int k = 0; k < c; ++k) {
        if (bilinear) {
          o[k] = ((1 - fx) * at(y0, x0, k) + fx * at(y0, x1, k)) * (1 - fy) +
                 ((1 - fx) * at(y1, x0, k) + fx * at(y1, x1, k)) * fy;
        } else {
          float sum = 0;
          int count = 0;
          for (int64_t r = y0; r <= y1; ++r)
            for (int64_t q = x0; q <= x1; ++q, ++count) sum += at(r, q, k);
          o[k] = sum / static_cast<float>(count);
        }
      }
    }
  }
  for (int64_t i = 0; i < n_out; ++i) store(data_out, type_out, i, out[i]);
  if (var) KWO_Deltmp(var);
  return 0;
}

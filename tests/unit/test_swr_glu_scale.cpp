// KWO_gluScaleImage: every format and component type against a NumPy
// reference of the resampling rule (run by /usr/bin/python3, float32 steps),
// the worked cases of the rule, and the refused arguments.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "python_ref.h"
#include "kwo.h"
#include "kwo/ds_services.h"

namespace {

int type_size(uint32_t t) {
  return t == GL_BYTE || t == GL_UNSIGNED_BYTE ? 1 : t == GL_SHORT || t == GL_UNSIGNED_SHORT ? 2 : 4;
}
int comps(uint32_t f) { return f == GL_RGB ? 3 : f == GL_RGBA ? 4 : f == GL_LUMINANCE_ALPHA ? 2 : 1; }

// Values of type t as doubles (what the bytes hold).
double value_at(const std::vector<unsigned char> &b, uint32_t t, size_t i) {
  const unsigned char *p = b.data() + i * type_size(t);
  switch (t) {
    case GL_BYTE: return static_cast<int8_t>(*p);
    case GL_UNSIGNED_BYTE: return *p;
    case GL_SHORT: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case GL_UNSIGNED_SHORT: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case GL_INT: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case GL_UNSIGNED_INT: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: { float v; std::memcpy(&v, p, 4); return v; }
  }
}

void put(std::vector<unsigned char> &b, uint32_t t, size_t i, double v) {
  unsigned char *p = b.data() + i * type_size(t);
  switch (t) {
    case GL_BYTE: { int8_t x = static_cast<int8_t>(v); std::memcpy(p, &x, 1); break; }
    case GL_UNSIGNED_BYTE: *p = static_cast<uint8_t>(v); break;
    case GL_SHORT: { int16_t x = static_cast<int16_t>(v); std::memcpy(p, &x, 2); break; }
    case GL_UNSIGNED_SHORT: { uint16_t x = static_cast<uint16_t>(v); std::memcpy(p, &x, 2); break; }
    case GL_INT: { int32_t x = static_cast<int32_t>(v); std::memcpy(p, &x, 4); break; }
    case GL_UNSIGNED_INT: { uint32_t x = static_cast<uint32_t>(v); std::memcpy(p, &x, 4); break; }
    default: { float x = static_cast<float>(v); std::memcpy(p, &x, 4); break; }
  }
}

struct Case {
  uint32_t format, type_in, type_out;
  int wi, hi, wo, ho;
  std::vector<unsigned char> in;
};

// Deterministic input spanning each type's range (floats with fractions and
// values past the narrow types, so that the low-bit rule is exercised).
std::vector<unsigned char> make_input(uint32_t t, size_t n, uint32_t seed) {
  std::vector<unsigned char> b(n * type_size(t));
  uint32_t s = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    const double u = (s >> 8) / 16777216.0;
    double v;
    switch (t) {
      case GL_BYTE: v = std::floor(u * 256) - 128; break;
      case GL_UNSIGNED_BYTE: v = std::floor(u * 256); break;
      case GL_SHORT: v = std::floor(u * 4001) - 2000; break;
      case GL_UNSIGNED_SHORT: v = std::floor(u * 60000); break;
      case GL_INT: v = std::floor(u * 2000001) - 1000000; break;
      case GL_UNSIGNED_INT: v = std::floor(u * 3000000); break;
      default: v = u * 70400.0 - 400.0; break;
    }
    put(b, t, i, v);
  }
  return b;
}

using kwo_test::python;

// The rule, step by step in float32: scale factors, sample point, bilinear
// when both directions magnify, else the mean of rows y0..y1 and columns
// x0..x1; the result truncated toward zero keeping the low bits.
const char *kReference = R"PY(
import numpy as np
f32 = np.float32
BITS = {5120: (8, True), 5121: (8, False), 5122: (16, True), 5123: (16, False), 5124: (32, True), 5125: (32, False)}
def narrow(v, t):
    if t == 5126:
        return repr(float(f32(v)))
    if np.isnan(v):
        n = 0
    else:
        n = int(np.trunc(np.float64(v)))
        n = max(min(n, 2**63 - 1), -2**63)
    bits, signed = BITS[t]
    n &= (1 << bits) - 1
    if signed and n >= 1 << (bits - 1):
        n -= 1 << bits
    return str(n)
def scale(c, wi, hi, wo, ho, to, data):
    p = np.array(data, dtype=np.float32).reshape(hi, wi, c)
    sx = f32(wi - 1) / f32(wo - 1) if wo > 1 else f32(wi - 1)
    sy = f32(hi - 1) / f32(ho - 1) if ho > 1 else f32(hi - 1)
    bil = sx < 1 and sy < 1
    one = f32(1)
    out = []
    for i in range(ho):
        y = f32(i) * sy
        y0 = min(int(y), hi - 1); y1 = min(y0 + 1, hi - 1); fy = y - f32(y0)
        for j in range(wo):
            x = f32(j) * sx
            x0 = min(int(x), wi - 1); x1 = min(x0 + 1, wi - 1); fx = x - f32(x0)
            for k in range(c):
                if bil:
                    v = ((one - fx) * p[y0, x0, k] + fx * p[y0, x1, k]) * (one - fy) + \
                        ((one - fx) * p[y1, x0, k] + fx * p[y1, x1, k]) * fy
                else:
                    s = f32(0); n = 0
                    for r in range(y0, y1 + 1):
                        for q in range(x0, x1 + 1):
                            s = s + p[r, q, k]; n += 1
                    v = s / f32(n)
                out.append(narrow(v, to))
    print(' '.join(out))
)PY";

const uint32_t kFormats[] = {GL_COLOR_INDEX, GL_STENCIL_INDEX, GL_DEPTH_COMPONENT, GL_RED,  GL_GREEN,          GL_BLUE,
                             GL_ALPHA,       GL_RGB,           GL_RGBA,            GL_LUMINANCE, GL_LUMINANCE_ALPHA};
const uint32_t kTypes[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT};
// Magnify both ways, shrink both ways, mixed, to one pixel, from one column.
const int kSizes[][4] = {{3, 2, 5, 4}, {5, 4, 2, 3}, {4, 3, 6, 2}, {5, 3, 1, 1},
                         {2, 2, 3, 3}, {4, 4, 2, 2}, {1, 3, 4, 5}, {6, 5, 3, 7}};

TEST(SwrGluScale, EveryFormatAndTypeAgainstNumPy) {
  std::vector<Case> cases;
  uint32_t seed = 1;
  // Every format with every input type; every input type with every output type.
  for (size_t f = 0; f < std::size(kFormats); ++f)
    for (size_t ti = 0; ti < std::size(kTypes); ++ti) {
      const int *sz = kSizes[(f + ti) % std::size(kSizes)];
      Case c{kFormats[f], kTypes[ti], kTypes[(f + 3 * ti) % std::size(kTypes)], sz[0], sz[1], sz[2], sz[3], {}};
      cases.push_back(c);
    }
  for (size_t ti = 0; ti < std::size(kTypes); ++ti)
    for (size_t to = 0; to < std::size(kTypes); ++to) {
      const int *sz = kSizes[(ti * 7 + to) % std::size(kSizes)];
      cases.push_back(Case{GL_RGB, kTypes[ti], kTypes[to], sz[0], sz[1], sz[2], sz[3], {}});
    }
  std::ostringstream script;
  script.precision(17);
  script << kReference;
  for (Case &c : cases) {
    const size_t n = static_cast<size_t>(c.wi) * c.hi * comps(c.format);
    c.in = make_input(c.type_in, n, seed++);
    script << "scale(" << comps(c.format) << "," << c.wi << "," << c.hi << "," << c.wo << "," << c.ho << ","
           << c.type_out << ",[";
    for (size_t i = 0; i < n; ++i) script << (i ? "," : "") << value_at(c.in, c.type_in, i);
    script << "])\n";
  }
  std::istringstream ref(python(script.str()));
  for (const Case &c : cases) {
    std::string line;
    ASSERT_TRUE(std::getline(ref, line)) << "reference output ended early";
    const size_t n = static_cast<size_t>(c.wo) * c.ho * comps(c.format);
    std::vector<unsigned char> out(n * type_size(c.type_out), 0xAB);
    ASSERT_EQ(KWO_gluScaleImage(c.format, c.wi, c.hi, c.type_in, c.in.data(), c.wo, c.ho, c.type_out, out.data(),
                                MSG_SUPPRESS, nullptr),
              0);
    std::istringstream vals(line);
    for (size_t i = 0; i < n; ++i) {
      double want = 0;
      ASSERT_TRUE(vals >> want);
      EXPECT_EQ(value_at(out, c.type_out, i), want)
          << "format " << c.format << " type " << c.type_in << " -> " << c.type_out << " size " << c.wi << "x" << c.hi
          << " -> " << c.wo << "x" << c.ho << " value " << i;
    }
  }
}

TEST(SwrGluScale, WorkedCases) {
  // 2x2 to 3x3 interpolates: 50 between the first two pixels, 100 in the centre.
  const uint8_t lum[4] = {0, 100, 100, 200};
  uint8_t out9[9] = {};
  ASSERT_EQ(KWO_gluScaleImage(GL_LUMINANCE, 2, 2, GL_UNSIGNED_BYTE, lum, 3, 3, GL_UNSIGNED_BYTE, out9, MSG_SUPPRESS,
                              nullptr),
            0);
  EXPECT_EQ(out9[1], 50);
  EXPECT_EQ(out9[4], 100);
  EXPECT_EQ(out9[8], 200);
  // Halving 4x4 samples at 0 and 3: output (1, 1) is input (3, 3) alone.
  uint8_t sq[16];
  for (int i = 0; i < 16; ++i) sq[i] = static_cast<uint8_t>(10 * i);
  uint8_t out4[4] = {};
  ASSERT_EQ(KWO_gluScaleImage(GL_LUMINANCE, 4, 4, GL_UNSIGNED_BYTE, sq, 2, 2, GL_UNSIGNED_BYTE, out4, MSG_SUPPRESS,
                              nullptr),
            0);
  EXPECT_EQ(out4[3], 150);
  EXPECT_EQ(out4[0], (0 + 10 + 40 + 50) / 4);
  // One column out: columns 0 and 1 of rows 0 and 1 averaged (box path).
  uint8_t col[4] = {};
  ASSERT_EQ(KWO_gluScaleImage(GL_LUMINANCE, 4, 4, GL_UNSIGNED_BYTE, sq, 1, 4, GL_UNSIGNED_BYTE, col, MSG_SUPPRESS,
                              nullptr),
            0);
  EXPECT_EQ(col[0], 25);
  // One pixel to one pixel (both factors 0) passes the value through: the
  // low bits are kept (300.7 -> 44, -5.5 -> 251), NaN gives 0, and values
  // far past the 64-bit range saturate before the low bits are taken.
  struct Narrow {
    float v;
    uint32_t type;
    double want;
  };
  const Narrow narrow[] = {{300.7f, GL_UNSIGNED_BYTE, 44},  {std::nanf(""), GL_UNSIGNED_BYTE, 0},
                           {-5.5f, GL_UNSIGNED_BYTE, 251},  {70000.9f, GL_SHORT, 4464},
                           {1e30f, GL_INT, -1},             {-1e30f, GL_INT, 0},
                           {3e9f, GL_INT, 3e9 - 4294967296.0}, {-1.9f, GL_BYTE, -1}};
  for (const Narrow &n : narrow) {
    std::vector<unsigned char> o(4, 0xAB);
    ASSERT_EQ(KWO_gluScaleImage(GL_LUMINANCE, 1, 1, GL_FLOAT, &n.v, 1, 1, n.type, o.data(), MSG_SUPPRESS, nullptr), 0);
    EXPECT_EQ(value_at(o, n.type, 0), n.want) << n.v << " as type " << n.type;
  }
}

TEST(SwrGluScale, RefusedArguments) {
  uint8_t in[4] = {1, 2, 3, 4}, out[16] = {};
  auto call = [&](uint32_t f, int wi, int hi, uint32_t ti, const void *d, int wo, int ho, uint32_t to, void *o) {
    return KWO_gluScaleImage(f, wi, hi, ti, d, wo, ho, to, o, MSG_SUPPRESS, nullptr);
  };
  // The format is looked at before the types.
  EXPECT_EQ(call(6411, 2, 2, 5127, in, 2, 2, GL_UNSIGNED_BYTE, out), GLU_INVALID_ENUM);
  EXPECT_EQ(call(6399, 2, 2, GL_UNSIGNED_BYTE, in, 2, 2, GL_UNSIGNED_BYTE, out), GLU_INVALID_ENUM);
  EXPECT_EQ(call(GL_LUMINANCE, 2, 2, 5127, in, 2, 2, GL_UNSIGNED_BYTE, out), GL_INVALID_ENUM);
  EXPECT_EQ(call(GL_LUMINANCE, 2, 2, GL_UNSIGNED_BYTE, in, 2, 2, 5119, out), GL_INVALID_ENUM);
  // Sizes at or below zero and missing buffers.
  const int bad[][4] = {{0, 2, 2, 2}, {2, -1, 2, 2}, {2, 2, 0, 2}, {2, 2, 2, -3}};
  for (const auto &s : bad)
    EXPECT_EQ(call(GL_LUMINANCE, s[0], s[1], GL_UNSIGNED_BYTE, in, s[2], s[3], GL_UNSIGNED_BYTE, out),
              GLU_INVALID_VALUE);
  EXPECT_EQ(call(GL_LUMINANCE, 2, 2, GL_UNSIGNED_BYTE, nullptr, 2, 2, GL_UNSIGNED_BYTE, out), GLU_INVALID_VALUE);
  EXPECT_EQ(call(GL_LUMINANCE, 2, 2, GL_UNSIGNED_BYTE, in, 2, 2, GL_UNSIGNED_BYTE, nullptr), GLU_INVALID_VALUE);
  for (uint8_t v : out) EXPECT_EQ(v, 0);  // nothing written by a refusal
  // Sizes past any memory: the work buffer is refused and reported, and
  // the sizes' product does not overflow on the way.
  KWO_MSG_ERRSTATE es{};
  EXPECT_EQ(KWO_gluScaleImage(GL_RGBA, INT32_MAX, INT32_MAX, GL_UNSIGNED_BYTE, in, INT32_MAX, INT32_MAX,
                              GL_UNSIGNED_BYTE, out, MSG_SUPPRESS, &es),
            GLU_OUT_OF_MEMORY);
  EXPECT_EQ(es.global_code, KWO_M_CNTGETMEM);
  for (uint8_t v : out) EXPECT_EQ(v, 0);
}

}  // namespace

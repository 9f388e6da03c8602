// INTERPOLATE: linear, bilinear and trilinear interpolation and cubic
// convolution (one and two axes) of an array at fractional subscripts, over
// its last one to three dimensions, with grid mode, a missing value for
// outside points and a split over the thread pool.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "kwo/mathfn.h"
#include "math/fft_int.h"

namespace kwo_math {

namespace {

// Filled by KWO_KWProcessByOffset through the offsets in g_interp_kw, after KWO_interpolate has
// zeroed it, so a keyword that was not passed reads as 0 here.
struct InterpKw {
  int free_required;
  int cubic_given;
  double cubic;
  KWO_LONG dbl;
  KWO_LONG grid;
  int missing_given;
  double missing;
  KWO_TPOOL_PARAMS tp;
};

// MISSING and OUTSIDE point at the same two fields and are therefore synonyms; the rest of the
// code cannot tell which of them was used.
KWO_KWDEF g_interp_kw[] = {
    {"CUBIC", TYP_DOUBLE, 1, 0, KWO_MT_GIVEN(InterpKw, cubic_given), KWO_MT_OFF(InterpKw, cubic)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_MT_OFF(InterpKw, dbl)},
    {"GRID", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_MT_OFF(InterpKw, grid)},
    {"MISSING", TYP_DOUBLE, 1, 0, KWO_MT_GIVEN(InterpKw, missing_given), KWO_MT_OFF(InterpKw, missing)},
    {"OUTSIDE", TYP_DOUBLE, 1, 0, KWO_MT_GIVEN(InterpKw, missing_given), KWO_MT_OFF(InterpKw, missing)},
    KWO_MT_TPOOL_KW(InterpKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Everything a kernel needs; shared read-only by the threads.
struct Work {
  // Borrowed pointers to locations already converted to double. They point into arguments or into
  // temporaries held by KWO_interpolate, which must outlive the parallel run.
  const double *loc[3];
  KWO_MEMINT count[3];  // locations per axis (Y and Z: 1 without GRID)
  KWO_MEMINT size[3];   // Nx, Ny, Nz
  KWO_MEMINT L;         // product of the leading dimensions
  int k;                // number of location arguments
  int grid;
  int missing;
  int cubic;
  // Cubic convolution parameter: -1 by default, or the caller's own negative value.
  double g;
  const char *P;
  char *out;
  // The missing value already converted to the type of the array. Sixteen bytes hold the widest
  // element type, a complex pair of doubles.
  unsigned char miss[16];
};

// Location u on an axis of n samples.
struct Cell {
  // At the last sample i1 equals i, so the step (i1 - i) * stride is zero and the neighbour read
  // stays inside the array.
  KWO_MEMINT i, i1;  // index and upper neighbour
  double f;
  // Matters only when a missing value was given; without one the kernel uses the clamped index
  // stored beside it.
  bool out;
};

// With n = 5, u = 3.25 gives samples 3 and 4 with fraction 0.25, and u = 4 gives sample 4 with
// fraction 0. The strip from 4 up to 5 counts as inside for one axis but as outside for two or
// three, and from 5 on it is outside in either case.
inline Cell locate(double u, KWO_MEMINT n, bool one_axis) {
  // NaN has to be caught here. It fails the comparisons below and would otherwise end at the last
  // sample instead of the first.
  if (std::isnan(u) || u < 0) return {0, 0, 0.0, true};
  const double top = static_cast<double>(n - 1);
  if (u < top) {
    const auto i = static_cast<KWO_MEMINT>(u);
    return {i, i + 1, u - static_cast<double>(i), false};
  }
  if (u == top) return {n - 1, n - 1, 0.0, false};
  if (u < static_cast<double>(n)) return {n - 1, n - 1, 0.0, !one_axis};
  return {n - 1, n - 1, 0.0, true};
}

// Float-to-integer conversions without undefined behaviour: truncation toward
// zero, NaN gives 0, values beyond the 64-bit range are clamped.
inline KWO_LONG64 trunc64(double v) {
  if (std::isnan(v)) return 0;
  // The limit is 2^63, which a double holds exactly while INT64_MAX does not, so >= is what keeps
  // the cast below in range.
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<KWO_LONG64>(v);
}
inline KWO_ULONG64 trunc_u64(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<KWO_ULONG64>(v);
}

// ---- per-type arithmetic ----
// Linear families: samples read as double (exact for integers up to 32 bits),
// differences formed as the type prescribes, the total stored by truncation.
template <class T>
struct Lin {
  static double val(const T *p) { return static_cast<double>(*p); }
  // Single-precision samples are subtracted in single precision and widened afterwards, so the
  // rounding is that of float. Integers are widened to 64 bits first: the bytes 10 and 200 give
  // -190 rather than a wrapped value.
  static double diff(const T *a, const T *b) {
    if constexpr (std::is_same_v<T, float>)
      return static_cast<double>(*a - *b);
    else if constexpr (std::is_same_v<T, double>)
      return *a - *b;
    else
      return static_cast<double>(static_cast<KWO_LONG64>(*a) - static_cast<KWO_LONG64>(*b));
  }
  // (q11 - q10) + (q00 - q01) for floating types, q11 - q10 - q01 + q00 for integers
  static double cross(const T *q00, const T *q10, const T *q01, const T *q11) {
    if constexpr (std::is_floating_point_v<T>)
      return static_cast<double>((*q11 - *q10) + (*q00 - *q01));
    else
      return static_cast<double>(static_cast<KWO_LONG64>(*q11) - *q10 - *q01 + *q00);
  }
  // Integer results drop the fraction toward zero: 2.9 is stored as 2 and -2.9 as -2. The 64-bit
  // families round differently, through add_floor.
  static void store(double v, T *o) {
    if constexpr (std::is_same_v<T, float>)
      *o = static_cast<float>(v);
    else if constexpr (std::is_same_v<T, double>)
      *o = v;
    else
      *o = static_cast<T>(trunc64(v));
  }
};

// One axis: value of the L leading elements at cell c (stride of the axis in elements).
template <class T>
double lin1(const T *base, KWO_MEMINT stride, const Cell &c) {
  const T *p0 = base + c.i * stride, *p1 = base + c.i1 * stride;
  return Lin<T>::val(p0) + Lin<T>::diff(p1, p0) * c.f;
}

// Expands around q00 as q00 + dx * fx + dy * fy + cross * fx * fy. With samples 10, 20 (next in
// x), 30 (next in y), 60 (diagonal) and both fractions 0.5 this is 10 + 5 + 10 + 20 * 0.25 = 30,
// the mean of the four.
template <class T>
double bilin(const T *base, KWO_MEMINT sx, KWO_MEMINT sy, const Cell &cx, const Cell &cy) {
  const T *q00 = base + cx.i * sx + cy.i * sy;
  const double fx = cx.f, fy = cy.f;
  // Neighbours whose weight is zero are not read at all. Multiplying them by zero would not be the
  // same, since an infinite or NaN neighbour would turn the result into NaN.
  if (fx == 0 && fy == 0) return Lin<T>::val(q00);
  if (fy == 0) {
    const T *q10 = q00 + (cx.i1 - cx.i) * sx;
    return Lin<T>::val(q00) + Lin<T>::diff(q10, q00) * fx;
  }
  const T *q01 = q00 + (cy.i1 - cy.i) * sy;
  if (fx == 0) return Lin<T>::val(q00) + Lin<T>::diff(q01, q00) * fy;
  const T *q10 = q00 + (cx.i1 - cx.i) * sx, *q11 = q01 + (cx.i1 - cx.i) * sx;
  return Lin<T>::val(q00) + Lin<T>::diff(q10, q00) * fx + Lin<T>::diff(q01, q00) * fy +
         Lin<T>::cross(q00, q10, q01, q11) * (fx * fy);
}

// ---- LONG64 and ULONG64: base sample plus the floor of the increment ----
template <class T>
double diff64(T a, T b) {
  // An unsigned difference would wrap when b is larger, so the smaller is taken from the larger
  // and the sign is applied in double. The signed case subtracts as unsigned words because signed
  // overflow is undefined.
  if constexpr (std::is_same_v<T, KWO_ULONG64>)
    return a >= b ? static_cast<double>(a - b) : -static_cast<double>(b - a);
  else
    return static_cast<double>(static_cast<KWO_LONG64>(static_cast<KWO_ULONG64>(a) - static_cast<KWO_ULONG64>(b)));
}
template <class T>
T add_floor(T base, double inc) {
  return static_cast<T>(static_cast<KWO_ULONG64>(base) + static_cast<KWO_ULONG64>(trunc64(std::floor(inc))));
}
// Returns the increment over the sample at c.i, not the value itself; point() adds it to that
// sample with add_floor.
template <class T>
double inc1(const T *base, KWO_MEMINT stride, const Cell &c) {
  return diff64(base[c.i1 * stride], base[c.i * stride]) * c.f;
}
// Two-axis increment over q00. The weights of the three differences sum to the usual bilinear
// ones: q10, for instance, gets fx - fx * fy = fx * (1 - fy).
template <class T>
double inc2(const T *q00, KWO_MEMINT sx, KWO_MEMINT sy, const Cell &cx, const Cell &cy) {
  const double fx = cx.f, fy = cy.f;
  if (fx == 0 && fy == 0) return 0.0;
  const KWO_MEMINT dx = (cx.i1 - cx.i) * sx, dy = (cy.i1 - cy.i) * sy;
  if (fy == 0) return diff64(q00[dx], q00[0]) * fx;
  if (fx == 0) return diff64(q00[dy], q00[0]) * fy;
  return diff64(q00[dx], q00[0]) * fx + diff64(q00[dy], q00[0]) * (1 - fx) * fy + diff64(q00[dx + dy], q00[dx]) * fx * fy;
}

// ---- cubic convolution ----
inline float cubic_conv_f(float p0, float p1, float p2, float p3, float t, float g) {
  const float A = (p0 + p1 - p2 - p3) * g + 2.0f * (p1 - p2);
  const float B = (2.0f * (p2 - p0) + p3 - p1) * g + 3.0f * (p2 - p1);
  const float C = (p0 - p2) * g;
  return ((A * t + B) * t + C) * t + p1;
}
inline double cubic_conv_d(double p0, double p1, double p2, double p3, double t, double g) {
  const double A = (p0 + p1 - p2 - p3) * g + 2.0 * (p1 - p2);
  const double B = (2.0 * (p2 - p0) + p3 - p1) * g + 3.0 * (p2 - p1);
  const double C = (p0 - p2) * g;
  return ((A * t + B) * t + C) * t + p1;
}

// Sample type S (one part), kernel precision K (float or double).
template <class S, class K>
K cubic1(const S *base, KWO_MEMINT stride, KWO_MEMINT n, const Cell &c, K g) {
  // Takes the samples i - 1 to i + 2 and repeats the edge sample where the window leaves the axis.
  // With n = 5, cell 0 reads 0, 0, 1, 2 and cell 4 reads 3, 4, 4, 4.
  K p[4];
  for (int j = 0; j < 4; j++) {
    KWO_MEMINT idx = c.i - 1 + j;
    idx = idx < 0 ? 0 : (idx > n - 1 ? n - 1 : idx);
    // In the float kernel, integer samples beyond 2^24 may already be rounded at this point.
    p[j] = static_cast<K>(base[idx * stride]);
  }
  const K t = static_cast<K>(c.f);
  if constexpr (std::is_same_v<K, float>)
    return cubic_conv_f(p[0], p[1], p[2], p[3], t, g);
  else
    return cubic_conv_d(p[0], p[1], p[2], p[3], t, g);
}
template <class S, class K>
K cubic2(const S *base, KWO_MEMINT sx, KWO_MEMINT sy, KWO_MEMINT nx, KWO_MEMINT ny, const Cell &cx, const Cell &cy,
         K g) {
  // Convolves four neighbouring rows along X with cubic1, then convolves the four results along Y.
  // Rows beyond the edge repeat the edge row, just as samples do within a row.
  K r[4];
  for (int j = 0; j < 4; j++) {
    KWO_MEMINT iy = cy.i - 1 + j;
    iy = iy < 0 ? 0 : (iy > ny - 1 ? ny - 1 : iy);
    r[j] = cubic1<S, K>(base + iy * sy, sx, nx, cx, g);
  }
  const K t = static_cast<K>(cy.f);
  if constexpr (std::is_same_v<K, float>)
    return cubic_conv_f(r[0], r[1], r[2], r[3], t, g);
  else
    return cubic_conv_d(r[0], r[1], r[2], r[3], t, g);
}

// Storing a cubic result of type T from the kernel's value.
template <class T, class K>
void cubic_store(K v, T *o) {
  // A cubic may overshoot its samples, so the result can leave the range of T. Byte and the
  // unsigned 16 and 32-bit types saturate: 260.7 becomes 255 in a byte and -3.2 becomes 0. The
  // signed 16 and 32-bit types keep the low bits instead, so 40000 stored as KWO_INT becomes
  // -25536.
  const double d = static_cast<double>(v);
  if constexpr (std::is_same_v<T, UCHAR>) {
    const KWO_LONG64 x = trunc64(d);
    *o = static_cast<UCHAR>(x < 0 ? 0 : (x > 255 ? 255 : x));
  } else if constexpr (std::is_same_v<T, KWO_INT>) {
    *o = static_cast<KWO_INT>(static_cast<uint16_t>(static_cast<KWO_ULONG64>(trunc64(d)) & 0xffffu));
  } else if constexpr (std::is_same_v<T, KWO_UINT>) {
    const KWO_LONG64 x = trunc64(d);
    *o = static_cast<KWO_UINT>(x < 0 ? 0 : (x > 65535 ? 65535 : x));
  } else if constexpr (std::is_same_v<T, KWO_LONG>) {
    *o = static_cast<KWO_LONG>(static_cast<uint32_t>(static_cast<KWO_ULONG64>(trunc64(d)) & 0xffffffffu));
  } else if constexpr (std::is_same_v<T, KWO_ULONG>) {
    const KWO_LONG64 x = trunc64(d);
    *o = static_cast<KWO_ULONG>(x < 0 ? 0 : (x > 4294967295LL ? 4294967295LL : x));
  } else if constexpr (std::is_same_v<T, KWO_LONG64>) {
    *o = trunc64(d);
  } else if constexpr (std::is_same_v<T, KWO_ULONG64>) {
    *o = trunc_u64(d);
  } else {
    *o = static_cast<T>(v);
  }
}

// ---- element types: number of parts and the part type ----
template <class T>
struct Parts {
  using S = T;
  static constexpr int n = 1;
};
template <>
struct Parts<KWO_COMPLEX> {
  using S = float;
  // A complex element is handled as two interleaved reals, and point() interpolates the real and
  // imaginary parts separately.
  static constexpr int n = 2;
};
template <>
struct Parts<KWO_DCOMPLEX> {
  using S = double;
  static constexpr int n = 2;
};

// Values of one output point (L leading elements, each of nparts parts).
template <class T>
void point(const Work &w, const Cell *c, T *out) {
  using S = typename Parts<T>::S;
  constexpr int np = Parts<T>::n;
  const KWO_MEMINT L = w.L, nx = w.size[0], ny = w.size[1];
  const S *P = reinterpret_cast<const S *>(w.P);
  S *o = reinterpret_cast<S *>(out);
  // Strides count parts, not elements. For L = 3 complex elements, nx = 4 and ny = 5 they are 6,
  // 24 and 120.
  const KWO_MEMINT sx = L * np, sy = sx * nx, sz = sy * ny;
  constexpr bool is64 = std::is_same_v<S, KWO_LONG64> || std::is_same_v<S, KWO_ULONG64>;
  for (KWO_MEMINT l = 0; l < L; l++)
    for (int part = 0; part < np; part++) {
      const S *b = P + l * np + part;
      S *dst = o + l * np + part;
      // The cells were computed once by the kernel and serve all L leading elements and both
      // complex parts.
      if (w.cubic && w.k < 3) {
        if constexpr (std::is_same_v<S, double>) {
          const double v = w.k == 1 ? cubic1<S, double>(b, sx, nx, c[0], w.g)
                                    : cubic2<S, double>(b, sx, sy, nx, ny, c[0], c[1], w.g);
          *dst = v;
        } else {
          // Sample types other than double, the 64-bit integers included, go through the
          // single-precision cubic kernel.
          const auto gf = static_cast<float>(w.g);
          const float v = w.k == 1 ? cubic1<S, float>(b, sx, nx, c[0], gf)
                                   : cubic2<S, float>(b, sx, sy, nx, ny, c[0], c[1], gf);
          cubic_store<S, float>(v, dst);
        }
        continue;
      }
      if constexpr (is64) {
        const S *q00 = b + c[0].i * sx;
        double inc;
        if (w.k == 1) {
          inc = inc1(b, sx, c[0]);
        } else {
          q00 += c[1].i * sy;
          if (w.k == 2) {
            inc = inc2(q00, sx, sy, c[0], c[1]);
          } else {
            q00 += c[2].i * sz;
            const double i0 = inc2(q00, sx, sy, c[0], c[1]);
            if (c[2].f == 0) {
              inc = i0;
            } else {
              const S *r00 = q00 + (c[2].i1 - c[2].i) * sz;
              const double fz = c[2].f;
              // Each plane's increment is relative to its own corner, so the distance between the
              // corners has to be added. With q00 = 100, r00 = 200, increments 10 and 30 and fz =
              // 0.5 the sum is 5 + 15 + 50 = 70, giving 170, midway between 110 and 230.
              inc = (1 - fz) * i0 + fz * inc2(r00, sx, sy, c[0], c[1]) + diff64(*r00, *q00) * fz;
            }
          }
        }
        *dst = add_floor(*q00, inc);
      } else {
        double v;
        if (w.k == 1) {
          v = lin1(b, sx, c[0]);
        } else if (w.k == 2) {
          v = bilin(b, sx, sy, c[0], c[1]);
        } else {
          const S *s0 = b + c[2].i * sz;
          v = bilin(s0, sx, sy, c[0], c[1]);
          // The upper plane is skipped when its weight is zero, which includes a location exactly
          // on the last plane.
          if (c[2].f != 0) {
            const double fz = c[2].f;
            v = v * (1 - fz) + bilin(s0 + (c[2].i1 - c[2].i) * sz, sx, sy, c[0], c[1]) * fz;
          }
        }
        Lin<S>::store(v, dst);
      }
    }
}

template <class T>
void fill_missing(const Work &w, char *out, KWO_MEMINT points) {
  const KWO_MEMINT n = points * w.L;
  T *o = reinterpret_cast<T *>(out);
  T m;
  // The bytes are copied into a T because miss is a plain byte buffer with no alignment promised
  // for T.
  std::memcpy(&m, w.miss, sizeof(T));
  for (KWO_MEMINT i = 0; i < n; i++) o[i] = m;
}

// Points of the split-axis range [lo, hi): X alone (one axis or no GRID), or
// lines of X for each Y (and Z) in grid mode.
template <class T>
void kernel(const Work &w, KWO_MEMINT lo, KWO_MEMINT hi) {
  const KWO_MEMINT esz = static_cast<KWO_MEMINT>(sizeof(T)) * w.L;
  const bool one = w.k == 1;
  Cell c[3];
  // Locations are paired by index here: point p takes element p of each location array. GRID
  // changes nothing for a single axis.
  if (!w.grid || w.k == 1) {
    for (KWO_MEMINT p = lo; p < hi; p++) {
      char *o = w.out + p * esz;
      bool out = false;
      for (int a = 0; a < w.k; a++) {
        c[a] = locate(w.loc[a][p], w.size[a], one);
        out = out || c[a].out;
      }
      // Without a missing value, a point outside is computed from the clamped cells, which yields
      // the nearest edge.
      if (out && w.missing)
        fill_missing<T>(w, o, 1);
      else
        point<T>(w, c, reinterpret_cast<T *>(o));
    }
    return;
  }
  const KWO_MEMINT nx = w.count[0], ny = w.count[1];
  // Locates Y and Z once for a whole line of X. If either lies outside and a missing value is set,
  // all nx points are filled without looking at X.
  auto line = [&](KWO_MEMINT iy, KWO_MEMINT iz, char *o) {
    c[1] = locate(w.loc[1][iy], w.size[1], false);
    if (w.k == 3) c[2] = locate(w.loc[2][iz], w.size[2], false);
    if (w.missing && (c[1].out || (w.k == 3 && c[2].out))) {
      fill_missing<T>(w, o, nx);
      return;
    }
    for (KWO_MEMINT ix = 0; ix < nx; ix++) {
      c[0] = locate(w.loc[0][ix], w.size[0], false);
      if (c[0].out && w.missing)
        fill_missing<T>(w, o + ix * esz, 1);
      else
        point<T>(w, c, reinterpret_cast<T *>(o + ix * esz));
    }
  };
  if (w.k == 2) {
    for (KWO_MEMINT iy = lo; iy < hi; iy++) line(iy, 0, w.out + iy * nx * esz);
  } else {
    for (KWO_MEMINT iz = lo; iz < hi; iz++)
      for (KWO_MEMINT iy = 0; iy < ny; iy++) line(iy, iz, w.out + (iz * ny + iy) * nx * esz);
  }
}

using KernelFn = void (*)(const Work &, KWO_MEMINT, KWO_MEMINT);

// Returns null for a type without a kernel, which the caller must test before starting the
// threads.
KernelFn kernel_for(int type) {
  switch (type) {
    case TYP_BYTE: return kernel<UCHAR>;
    case TYP_INT: return kernel<KWO_INT>;
    case TYP_LONG: return kernel<KWO_LONG>;
    case TYP_FLOAT: return kernel<float>;
    case TYP_DOUBLE: return kernel<double>;
    case TYP_COMPLEX: return kernel<KWO_COMPLEX>;
    case TYP_DCOMPLEX: return kernel<KWO_DCOMPLEX>;
    case TYP_UINT: return kernel<KWO_UINT>;
    case TYP_ULONG: return kernel<KWO_ULONG>;
    case TYP_LONG64: return kernel<KWO_LONG64>;
    case TYP_ULONG64: return kernel<KWO_ULONG64>;
    default: return nullptr;
  }
}

// Process-wide count of three-axis calls with CUBIC (the notice is given once).
int g_cubic3d_count = 0;

}  // namespace

}  // namespace kwo_math

extern "C" KWO_VARIABLE *KWO_interpolate(int argc, KWO_VARIABLE *argv[], char *argk) {
  using namespace kwo_math;
  InterpKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[4] = {nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_interp_kw, pargs, 1, &kw);
  // Values are plain numbers: the keyword storage is released at once, so
  // routines called from here may process keywords of their own.
  if (kw.free_required) KWO_KWFree();
  const int k = np - 1;
  Work w;
  std::memset(&w, 0, sizeof w);
  w.k = k;
  w.g = -1.0;
  if (kw.cubic_given && kw.cubic == 0) kw.cubic_given = 0;
  if (kw.cubic_given) {
    w.cubic = 1;
    // A positive value, as from a plain /CUBIC, selects -1, while a negative one such as -0.5 is
    // used as given.
    w.g = kw.cubic > 0 ? -1.0 : kw.cubic;
  }
  KWO_VARIABLE *P = pargs[0];
  if (!(P->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(P, MSG_LONGJMP);
  const KWO_ARRAY *pa = P->value.arr;
  // The last k dimensions are interpolated and the m before them are carried along. A 3 x 100 x 50
  // array with two location arguments has m = 1, L = 3 and sizes 100, 50, 1.
  const int m = pa->n_dim - k;
  if (k < 1 || m < 0) KWO_Message(KWO_M_INTERP_BADPARM, MSG_LONGJMP);
  w.L = 1;
  for (int i = 0; i < m; i++) w.L *= pa->dim[i];
  for (int a = 0; a < 3; a++) w.size[a] = a < k ? pa->dim[m + a] : 1;
  const int ptype = P->type;
  // Strings have no interpolation kernel: refused before anything is made.
  if (ptype == TYP_STRING) KWO_MessageVE_NOSTRING(P, MSG_LONGJMP);
  if (kw.missing_given) {
    w.missing = 1;
    KWO_ConvertRun(&kw.missing, w.miss, 1, TYP_DOUBLE, ptype, KWO_CONVERT_NORMAL);
  }
  if ((P->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(ptype)) KWO_VarEnsureSimple(P);
  TmpGuard conv[3];
  for (int a = 0; a < k; a++) {
    KWO_VARIABLE *v = pargs[a + 1];
    if ((v->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(v->type)) KWO_VarEnsureSimple(v);
    if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
    KWO_VARIABLE *d;
    if (kw.dbl) {
      d = KWO_VarTypeConvert(v, TYP_DOUBLE);
    } else {
      // Without DOUBLE the locations are rounded to single precision before being widened, so
      // 16777217 becomes 16777216.
      KWO_VARIABLE *f = KWO_VarTypeConvert(v, TYP_FLOAT);
      TmpGuard fg{f != v ? f : nullptr};
      d = KWO_VarTypeConvert(f, TYP_DOUBLE);
      // When the second conversion hands back the same variable, ownership moves from fg to conv;
      // otherwise fg would release data that w.loc still uses.
      if (d == f) fg.v = nullptr;
    }
    if (d != v) conv[a].v = d;
    KWO_MEMINT cnt;
    char *data;
    KWO_VarGetData(d, &cnt, &data, 1);
    w.loc[a] = reinterpret_cast<const double *>(data);
    w.count[a] = cnt;
  }
  for (int a = k; a < 3; a++) w.count[a] = 1;
  w.grid = kw.grid != 0;
  if (!w.grid)
    for (int a = 1; a < k; a++)
      if (w.count[a] != w.count[0]) KWO_Message(KWO_M_INTERP_COORDARRLEN, MSG_LONGJMP);

  // Result shape.
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM + 3];
  int nd = 0;
  for (int i = 0; i < m; i++) dims[nd++] = pa->dim[i];
  KWO_VARIABLE *res = nullptr;
  char *out = nullptr;
  KWO_VARIABLE *X = pargs[1];
  if (w.grid && pa->n_dim > 1) {
    for (int a = 0; a < k; a++) dims[nd++] = w.count[a];
  } else if (w.L * w.count[0] == 1) {
    res = KWO_Gettmp();
    res->type = static_cast<UCHAR>(ptype);
    std::memset(&res->value, 0, sizeof res->value);
    out = reinterpret_cast<char *>(&res->value);
  } else if (X->flags & VAR_ARRAY) {
    const KWO_ARRAY *xa = X->value.arr;
    if (xa->n_elts > 1)
      for (int i = 0; i < xa->n_dim; i++) dims[nd++] = xa->dim[i];
  }
  // Must follow the length check above. Paired locations are counted once, so 500 points in two
  // dimensions give 500 results rather than 250000.
  if (!w.grid)
    for (int a = 1; a < 3; a++) w.count[a] = 1;
  if (nd > KWO_MAX_ARRAY_DIM) KWO_Message_BADARRDNUM(MSG_LONGJMP);
  if (!res) {
    if (nd == 0) dims[nd++] = 1;
    out = KWO_MakeTempArray(ptype, nd, dims, 1, &res);
  }
  TmpGuard rg{res};
  w.P = reinterpret_cast<const char *>(pa->data);
  w.out = out;

  // There is no three-axis cubic: the first such call gives a notice, and the interpolation goes
  // on as trilinear.
  if (w.cubic && k == 3) {
    if (g_cubic3d_count++ == 0) KWO_Message(KWO_M_INTERP_NO_CUBIC_3D, MSG_RET);
    w.cubic = 0;
  }
  const KernelFn kern = kernel_for(ptype);
  if (!kern) KWO_MessageVE_NOSTRING(P, MSG_LONGJMP);
  // Split along the last location axis (X alone without GRID).
  const KWO_MEMINT s = (!w.grid || k == 1) ? w.count[0] : w.count[k - 1];
  const KWO_MEMINT N = w.L * w.count[0] * w.count[1] * w.count[2];
  int nt = 1;
  const int pool = pool_threads();
  if (pool > 1 && KWO_TpoolUseThreads(N, &kw.tp)) nt = pool;
  // Pieces of about a block of result elements between interrupt polls.
  const KWO_MEMINT per_item = s > 0 ? N / s : 1, cost = w.cubic ? 16 : 1;
  const KWO_MEMINT piece = KWO_INTERRUPT_BLOCK / (per_item * cost > 0 ? per_item * cost : 1);
  // Threads share w but write disjoint output ranges, and each kernel call has its own cells, so
  // no locking is needed.
  parallel_for_polled(nt, s, piece, [&](int, KWO_MEMINT lo, KWO_MEMINT hi) { kern(w, lo, hi); });
  // From here the caller owns the result; until now the guard held it against an error exit.
  rg.v = nullptr;
  return res;
}

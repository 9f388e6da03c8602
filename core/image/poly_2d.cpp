// POLY_2D: polynomial warping of two- and three-dimensional images. For each
// output pixel polynomials in the output coordinates give the input position
// (by forward differences along a row, or evaluated directly), where the
// input is sampled by nearest neighbour, bilinear or trilinear interpolation,
// or cubic convolution. Output rows are split over the thread pool.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "image/image_int.h"

using namespace kwo_image;

namespace {

// The given flags tell an absent keyword from one set to 0, which matters for MISSING, where 0 is
// a valid fill value. The struct is zeroed before the keywords are read.
struct PolyKw {
  int free_required;
  KWO_LONG interp;
  KWO_LONG nearest;
  int cubic_given;
  float cubic;
  int missing_given;
  float missing;
  KWO_LONG nodiff;
  double pixel_center;
  KWO_TPOOL_PARAMS tp;
};

KWO_KWDEF g_poly_kw[] = {
    {"BILINEAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(PolyKw, interp)},
    {"CUBIC", TYP_FLOAT, 1, 0, KWO_IM_GIVEN(PolyKw, cubic_given), KWO_IM_OFF(PolyKw, cubic)},
    {"MISSING", TYP_FLOAT, 1, 0, KWO_IM_GIVEN(PolyKw, missing_given), KWO_IM_OFF(PolyKw, missing)},
    {"NEAREST", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(PolyKw, nearest)},
    {"NODIFF", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(PolyKw, nodiff)},
    {"PIXEL_CENTER", TYP_DOUBLE, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(PolyKw, pixel_center)},
    KWO_KW_TPOOL_ENTRIES(PolyKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The low 64 bits of trunc(v) taken modulo 2^64; NaN and infinities give 0.
// Defines the float-to-integer stores for every value.
uint64_t wrap_bits(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  // Within the signed 64-bit range the cast is exact and defined, and negative values turn into
  // their two's complement bits. Only larger magnitudes go on to the reduction below.
  if (t >= -9.2233720368547758e18 && t < 9.2233720368547758e18) return static_cast<uint64_t>(static_cast<int64_t>(t));
  constexpr double two64 = 18446744073709551616.0;
  // Brings the value into 0 up to 2^64; the upper half is then shifted down by 2^64 so that the
  // signed cast stays in range. For example, 2^64 + 4096 gives 4096.
  t = std::fmod(t, two64);
  if (t < 0) t += two64;
  if (t >= 9.2233720368547758e18) return static_cast<uint64_t>(static_cast<int64_t>(t - two64));
  return static_cast<uint64_t>(static_cast<int64_t>(t));
}

template <typename E>
E from_real(double v) {
  // Integer targets keep the low bits instead of saturating: for UCHAR, 300.7 gives 44 and -1
  // gives 255.
  if constexpr (std::is_floating_point_v<E>)
    return static_cast<E>(v);
  else
    return static_cast<E>(wrap_bits(v));
}

template <typename F>
struct Cx {
  F r, i;
};

// Call context shared read-only by the workers.
struct Ctx {
  int type;
  int interp;
  float a;  // cubic parameter
  bool missing_given;
  // Holds the fill already converted to the image type, so the sampler copies its leading bytes
  // without a conversion.
  KWO_ALLTYPES missing;
  bool direct;
  double pc;
  const float *T;  // difference table, rows of N+1 (lower triangle used)
  // Unused dimensions are 1, so strides and row counts work alike for two and three dimensions.
  KWO_MEMINT in_dims[3], out_dims[3];
  int nd;
  int N;
  const float *coef[3];
  const char *in;
};

// One share of the output. The out pointer already stands at the first row of the share, so
// workers write to separate stretches of the result.
struct Item {
  KWO_MEMINT first_row;  // rows of all planes numbered together
  KWO_MEMINT rows;
  char *out;
  const Ctx *c;
};

// ---- Sampling ----

// Range test of one coordinate: the index (clamped when outside) and whether
// it is inside. NaN counts as outside.
inline bool locate(float p, KWO_MEMINT n, KWO_MEMINT *ix) {
  // The test comes before the truncation, so -0.5 is outside and does not become index 0. With n =
  // 10, 9.7 is inside at index 9, 10.0 is outside and clamped to 9, and NaN falls through to 0.
  if (p >= 0 && p < static_cast<float>(n)) {
    *ix = static_cast<KWO_MEMINT>(p);
    return true;
  }
  *ix = p >= static_cast<float>(n) ? n - 1 : 0;
  return false;
}

template <typename E>
struct Sampler {
  static constexpr bool kCplx = !std::is_arithmetic_v<E>;

  // b - a of two neighbours in the widths the bilinear step uses.
  static float diff(E a, E b) {
    // Subtracting as unsigned keeps wrap-around defined, and reading the result as signed restores
    // the sign: from 200 to 10 gives -190. ULONG and the 64-bit types take the wider branch.
    if constexpr (std::is_same_v<E, UCHAR> || std::is_same_v<E, KWO_INT> || std::is_same_v<E, KWO_UINT> ||
                  std::is_same_v<E, KWO_LONG>) {
      return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a)));
    } else {
      return static_cast<float>(static_cast<int64_t>(static_cast<uint64_t>(b) - static_cast<uint64_t>(a)));
    }
  }

  template <typename V>
  static V lerp_val(V a, V b, V t) {
    return a + (b - a) * t;
  }

  // Bilinear or trilinear value at (x, y, z) with fractions; the result in the
  // working precision of the type.
  static E linear(const E *in, const KWO_MEMINT *d, int nd, KWO_MEMINT ix, KWO_MEMINT iy, KWO_MEMINT iz, float t,
                  float s, float w) {
    // At the last index the upper neighbour is the element itself, so x = 9.6 in a row of 10
    // yields element 9 with no read beyond the image.
    const KWO_MEMINT ix1 = ix + 1 < d[0] ? ix + 1 : ix, iy1 = iy + 1 < d[1] ? iy + 1 : iy;
    const KWO_MEMINT iz1 = nd == 3 && iz + 1 < d[2] ? iz + 1 : iz;
    const KWO_MEMINT sy = d[0], sz = d[0] * d[1];
    auto at = [&](KWO_MEMINT x, KWO_MEMINT y, KWO_MEMINT z) { return in[z * sz + y * sy + x]; };
    if constexpr (kCplx) {
      using F = decltype(E::r);
      // The fractions arrive as float and are widened here, so double complex values are blended
      // in double.
      const F tt = t, ss = s, ww = w;
      auto row = [&](KWO_MEMINT y, KWO_MEMINT z) {
        const E p = at(ix, y, z), q = at(ix1, y, z);
        return E{lerp_val<F>(p.r, q.r, tt), lerp_val<F>(p.i, q.i, tt)};
      };
      auto plane = [&](KWO_MEMINT z) {
        const E p = row(iy, z), q = row(iy1, z);
        return E{lerp_val<F>(p.r, q.r, ss), lerp_val<F>(p.i, q.i, ss)};
      };
      E v = plane(iz);
      if (nd == 3) {
        const E q = plane(iz1);
        v = E{lerp_val<F>(v.r, q.r, ww), lerp_val<F>(v.i, q.i, ww)};
      }
      return v;
    } else if constexpr (std::is_same_v<E, double>) {
      auto row = [&](KWO_MEMINT y, KWO_MEMINT z) { return lerp_val<double>(at(ix, y, z), at(ix1, y, z), t); };
      auto plane = [&](KWO_MEMINT z) { return lerp_val<double>(row(iy, z), row(iy1, z), s); };
      double v = plane(iz);
      if (nd == 3) v = lerp_val<double>(v, plane(iz1), w);
      return v;
    } else {
      // Blends along x first, then y, then z. Integer types take the difference before going to
      // float; 10 and 20 with t = 0.25 give 12.5, which from_real cuts to 12.
      auto row = [&](KWO_MEMINT y, KWO_MEMINT z) {
        const E p = at(ix, y, z), q = at(ix1, y, z);
        if constexpr (std::is_same_v<E, float>)
          return p + (q - p) * t;
        else
          return static_cast<float>(p) + diff(p, q) * t;
      };
      auto plane = [&](KWO_MEMINT z) {
        const float p = row(iy, z), q = row(iy1, z);
        return p + (q - p) * s;
      };
      float v = plane(iz);
      if (nd == 3) {
        const float q = plane(iz1);
        v = v + (q - v) * w;
      }
      return from_real<E>(v);
    }
  }

  // Cubic through four equally spaced samples: it returns p0 at t = 0 and p1 at t = 1 for any a.
  // It can overshoot: with a = -1, the samples 0, 10, 10, 0 give 12.5 at t = 0.5.
  static float cubic1(float pm, float p0, float p1, float p2, float t, float a) {
    return p0 + t * (a * (pm - p1)) + t * t * (a * (2 * p1 - 2 * pm + p2 - p0) + 3 * (p1 - p0)) +
           t * t * t * (a * (pm + p0 - p1 - p2) + 2 * (p0 - p1));
  }

  static E cubic(const E *in, const KWO_MEMINT *d, KWO_MEMINT ix, KWO_MEMINT iy, float t, float s, float a) {
    if constexpr (kCplx) {
      return E{};  // refused before sampling starts
    } else {
      float r[4];
      for (int k = 0; k < 4; k++) {
        // Sixteen samples are read, and positions beyond the image repeat its edge: with ix = 0
        // the columns are 0, 0, 1 and 2.
        const KWO_MEMINT y = std::clamp<KWO_MEMINT>(iy - 1 + k, 0, d[1] - 1);
        float p[4];
        for (int m = 0; m < 4; m++) {
          const KWO_MEMINT x = std::clamp<KWO_MEMINT>(ix - 1 + m, 0, d[0] - 1);
          p[m] = static_cast<float>(in[y * d[0] + x]);
        }
        r[k] = cubic1(p[0], p[1], p[2], p[3], t, a);
      }
      const float v = cubic1(r[0], r[1], r[2], r[3], s, a);
      // Overshoot would wrap in a byte, 300 to 44 for instance, so bytes are clamped to 0 through
      // 255. The other integer types keep the low bits through from_real.
      if constexpr (std::is_same_v<E, UCHAR>) {
        if (!(v > 0)) return 0;  // NaN included
        if (v >= 255) return 255;
        return static_cast<UCHAR>(v);
      } else {
        return from_real<E>(v);
      }
    }
  }

  static E sample(const Ctx &c, float x, float y, float z) {
    const E *in = reinterpret_cast<const E *>(c.in);
    const KWO_MEMINT *d = c.in_dims;
    KWO_MEMINT ix, iy, iz = 0;
    // In the tests that follow, locate stands before the && so that it runs even when an earlier
    // axis is outside. Otherwise iy or iz would not get its clamped index, which the edge lookup
    // below needs.
    bool inside = locate(x, d[0], &ix);
    inside = locate(y, d[1], &iy) && inside;
    if (c.nd == 3) inside = locate(z, d[2], &iz) && inside;
    if (!inside) {
      if (c.missing_given) {
        E m;
        std::memcpy(&m, &c.missing, sizeof m);
        return m;
      }
      // Without MISSING, a position outside the image takes the nearest edge element, whatever the
      // interpolation type.
      return in[(iz * d[1] + iy) * d[0] + ix];
    }
    switch (c.interp) {
      case 1:
        return linear(in, d, c.nd, ix, iy, iz, x - static_cast<float>(ix), y - static_cast<float>(iy),
                      c.nd == 3 ? z - static_cast<float>(iz) : 0.0f);
      case 2:
        return cubic(in, d, ix, iy, x - static_cast<float>(ix), y - static_cast<float>(iy), c.a);
      // Nearest neighbour uses the truncated index, so a position of 2.9 samples element 2.
      default:
        return in[(iz * d[1] + iy) * d[0] + ix];
    }
  }
};

// ---- Coordinates ----

// Coefficients a_i of one output row for one polynomial.
void row_coefficients(const Ctx &c, const float *P, KWO_MEMINT y, KWO_MEMINT z, float *a) {
  const int M = c.N + 1;
  if (c.nd == 2) {
    const double v = c.direct ? static_cast<double>(y) + c.pc : static_cast<double>(y);
    // The index k is the power of y and i the power of x. For degree 1 this gives a[0] = P[0] +
    // P[1] * y and a[1] = P[2] + P[3] * y.
    for (int i = 0; i < M; i++) {
      float sum = 0, pw = 1;
      for (int k = 0; k < M; k++) {
        sum += P[k + M * i] * pw;
        pw = static_cast<float>(static_cast<double>(pw) * v);
      }
      a[i] = sum;
    }
    return;
  }
  // Twenty entries suffice because poly_2d_rtn refuses more than 20 coefficients per dimension.
  float yp[20], zp[20];
  yp[0] = zp[0] = 1;
  for (int k = 1; k < M; k++) {
    yp[k] = static_cast<float>(static_cast<double>(yp[k - 1]) * static_cast<double>(y));
    zp[k] = static_cast<float>(static_cast<double>(zp[k - 1]) * static_cast<double>(z));
  }
  for (int i = 0; i < M; i++) {
    float sum = 0;
    // Here k is the power of z, j that of y and i that of x, with k running fastest in the
    // coefficient array.
    for (int j = 0; j < M; j++)
      for (int k = 0; k < M; k++) sum += P[k + M * j + M * M * i] * yp[j] * zp[k];
    a[i] = sum;
  }
}

// Walks the positions of one row: either forward differences or Horner.
struct RowWalk {
  float D[20];
  float a[20];
  float u;
  int N;
  bool direct;
  // Must run at the beginning of every row, since both ways of stepping keep state that next()
  // advances.
  void start(const Ctx &c, const float *P, KWO_MEMINT y, KWO_MEMINT z) {
    N = c.N;
    direct = c.direct;
    row_coefficients(c, P, y, z, a);
    if (direct) {
      u = c.nd == 2 ? static_cast<float>(c.pc) : 0.0f;
      return;
    }
    // D[n] becomes the n-th forward difference at x = 0. For x squared the table row is 0, 1, 2,
    // so D starts as 0, 1, 2 and next() returns 0, 1, 4, 9.
    for (int n = 0; n <= N; n++) {
      float s = 0;
      for (int i = n; i <= N; i++) s += a[i] * c.T[i * (N + 1) + n];
      D[n] = s;
    }
  }
  float next() {
    if (direct) {
      float v = a[N];
      for (int i = N - 1; i >= 0; i--) v = v * u + a[i];
      u += 1.0f;
      return v;
    }
    const float v = D[0];
    // Ascending order is essential: each D[n] must add the D[n + 1] of the current position,
    // before that one is advanced itself.
    for (int n = 0; n < N; n++) D[n] += D[n + 1];
    return v;
  }
};

template <typename E>
KWO_LONG64 worker(void *arg) {
  const Item *it = static_cast<const Item *>(arg);
  const Ctx &c = *it->c;
  E *out = reinterpret_cast<E *>(it->out);
  const KWO_MEMINT nx = c.out_dims[0], ny = c.out_dims[1];
  RowWalk wx, wy, wz;
  for (KWO_MEMINT r = it->first_row; r < it->first_row + it->rows; r++) {
    // Rows of all planes are numbered through, so a share may begin in the middle of one plane and
    // end in another.
    const KWO_MEMINT y = r % ny, z = r / ny;
    wx.start(c, c.coef[0], y, z);
    wy.start(c, c.coef[1], y, z);
    if (c.nd == 3) wz.start(c, c.coef[2], y, z);
    // Each walker has to advance exactly once per pixel, even where the position turns out to lie
    // outside the image, or the rest of the row would shift.
    for (KWO_MEMINT x = 0; x < nx; x++) {
      const float px = wx.next(), py = wy.next(), pz = c.nd == 3 ? wz.next() : 0.0f;
      *out++ = Sampler<E>::sample(c, px, py, pz);
    }
  }
  return 0;
}

// Returns null for a type without a sampler; the caller tests for that before any work is set up.
KWO_TPOOL_WORK worker_for(int type) {
  switch (type) {
    case TYP_BYTE:
      return worker<UCHAR>;
    case TYP_INT:
      return worker<KWO_INT>;
    case TYP_UINT:
      return worker<KWO_UINT>;
    case TYP_LONG:
      return worker<KWO_LONG>;
    case TYP_ULONG:
      return worker<KWO_ULONG>;
    case TYP_LONG64:
      return worker<KWO_LONG64>;
    case TYP_ULONG64:
      return worker<KWO_ULONG64>;
    case TYP_FLOAT:
      return worker<float>;
    case TYP_DOUBLE:
      return worker<double>;
    case TYP_COMPLEX:
      return worker<Cx<float>>;
    case TYP_DCOMPLEX:
      return worker<Cx<double>>;
    default:
      return nullptr;
  }
}

void check_array(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  if (v->type == TYP_STRING) KWO_MessageVE_NOSTRING(v, MSG_LONGJMP);
  require_numeric(v, false);
}

// The missing value in the image type.
void convert_missing(int type, float m, KWO_ALLTYPES *slot) {
  // Clearing the slot also sets the imaginary part to 0 for the complex types, where only the real
  // part is assigned below.
  std::memset(slot, 0, sizeof *slot);
  // Integer types get the truncated value modulo their width: -1 becomes 255 for BYTE, and NaN
  // becomes 0.
  const uint64_t bits = wrap_bits(m);
  switch (type) {
    case TYP_BYTE:
      slot->c = static_cast<UCHAR>(bits);
      break;
    case TYP_INT:
      slot->i = static_cast<KWO_INT>(static_cast<uint16_t>(bits));
      break;
    case TYP_UINT:
      slot->ui = static_cast<KWO_UINT>(bits);
      break;
    case TYP_LONG:
      slot->l = static_cast<KWO_LONG>(static_cast<uint32_t>(bits));
      break;
    case TYP_ULONG:
      slot->ul = static_cast<KWO_ULONG>(bits);
      break;
    case TYP_LONG64:
      slot->l64 = static_cast<KWO_LONG64>(bits);
      break;
    case TYP_ULONG64:
      slot->ul64 = bits;
      break;
    case TYP_FLOAT:
      slot->f = m;
      break;
    case TYP_DOUBLE:
      slot->d = m;
      break;
    case TYP_COMPLEX:
      slot->cmp.r = m;
      break;
    case TYP_DCOMPLEX:
      slot->dcmp.r = m;
      break;
  }
}

KWO_VARIABLE *poly_2d_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  PolyKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[8] = {};
  const int nargs = KWO_KWProcessByOffset(argc, argv, argk, g_poly_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  // A nonzero PIXEL_CENTER implies direct evaluation, because the difference table starts its rows
  // at x = 0.
  const bool direct = kw.nodiff != 0 || kw.pixel_center != 0;
  KWO_VARIABLE *image = pargs[0];
  check_array(image);
  const KWO_ARRAY *ia = image->value.arr;
  const int nd = ia->n_dim;
  if (nd != 2 && nd != 3) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(image));
  if (nd == 3 && nargs < 4) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  const KWO_TPOOL_WORK fn = worker_for(image->type);
  if (!fn) KWO_VarEnsureSimple(image);
  // These keep the converted coefficients alive until the function returns, as the workers read
  // them through raw pointers.
  TmpGuard cg[3];
  const float *coef[3] = {};
  KWO_MEMINT ncoef[3] = {};
  for (int k = 0; k < nd; k++) {
    check_array(pargs[1 + k]);
    KWO_VARIABLE *cv = cg[k].keep(KWO_VarTypeConvert(pargs[1 + k], TYP_FLOAT), pargs[1 + k]);
    coef[k] = reinterpret_cast<const float *>(cv->value.arr->data);
    ncoef[k] = cv->value.arr->n_elts;
  }
  // M is the number of powers per dimension, the largest whose square (or cube in three
  // dimensions) fits the first coefficient array. Nine coefficients for an image of two dimensions
  // give M = 3, degree 2; eight give M = 2, and the surplus is ignored.
  int M = 1;
  auto power = [&](int m) { return nd == 2 ? static_cast<KWO_MEMINT>(m) * m : static_cast<KWO_MEMINT>(m) * m * m; };
  while (M < 21 && power(M + 1) <= ncoef[0]) M++;
  // The search stops at 21, which is enough to see that the fixed arrays of 20 would be exceeded.
  if (M < 2 || M > 20) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Polynomial degree");
  for (int k = 0; k < nd; k++)
    if (ncoef[k] < power(M)) KWO_Message(KWO_M_POLY2D_COEFFSIZE, MSG_LONGJMP, nd);
  const int N = M - 1;
  float table[20 * 20] = {};
  if (!direct) {
    // k! S(i, k): Stirling numbers of the second kind, then scaled.
    double S[20][20] = {};
    // Row i of the table expresses x^i in forward differences at 0. Row 3 has the Stirling numbers
    // 0, 1, 3, 1, which times k! give 0, 1, 6, 6.
    S[0][0] = 1;
    for (int i = 1; i <= N; i++)
      for (int k = 1; k <= i; k++) S[i][k] = k * S[i - 1][k] + S[i - 1][k - 1];
    for (int i = 0; i <= N; i++) {
      double f = 1;
      for (int k = 0; k <= i; k++) {
        if (k > 0) f *= k;
        table[i * M + k] = static_cast<float>(S[i][k] * f);
      }
    }
  }
  int interp = kw.interp ? 1 : 0;
  // Counts the arguments after the coefficients: first the interpolation type, which replaces
  // BILINEAR, then the output sizes, which must be given for every dimension or not at all.
  const int rest = nargs - 1 - nd;
  KWO_MEMINT out_dims[3];
  for (int k = 0; k < nd; k++) out_dims[k] = ia->dim[k];
  if (rest >= 1) {
    interp = KWO_LongScalar(pargs[1 + nd]);
    if (rest - 1 != 0 && rest - 1 != nd) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    if (rest - 1 == nd)
      for (int k = 0; k < nd; k++) out_dims[k] = KWO_MEMINTScalar(pargs[2 + nd + k]);
  }
  float a = 0;
  // A nonzero CUBIC overrides any other choice, so the range check is needed only without it.
  // Positive values stand for -1, negative ones are used as they are, and 0 counts as not given.
  if (kw.cubic_given && kw.cubic != 0) {
    interp = 2;
    a = kw.cubic > 0 ? -1.0f : kw.cubic;
  } else if (interp < 0 || interp > 2) {
    KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Interpolation type");
  }
  if (interp == 2 && nd == 3) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(image));
  // Has to be refused here, since the cubic sampler returns only zeros for complex elements.
  if (interp == 2 && is_complex_type(image->type)) KWO_Message(KWO_M_NOCOMPLEX, MSG_LONGJMP, "Cubic Interpolation");
  for (int k = 0; k < nd; k++)
    if (out_dims[k] < 1) KWO_Message(KWO_M_BADARRDIM, MSG_LONGJMP);
  KWO_VARIABLE *res;
  char *out = KWO_MakeTempArray(image->type, nd, out_dims, KWO_ARR_INI_NOP, &res);
  Ctx c;
  std::memset(&c, 0, sizeof c);
  c.type = image->type;
  c.interp = interp;
  c.a = a;
  c.missing_given = kw.missing_given != 0;
  if (c.missing_given) convert_missing(image->type, kw.missing, &c.missing);
  // Only the coefficients that the polynomials use are tested. Finite ones can still overflow to
  // infinity or NaN during evaluation, and locate treats those positions as outside.
  for (int k = nd - 1; k >= 0; k--)
    for (KWO_MEMINT i = power(M) - 1; i >= 0; i--)
      if (!std::isfinite(coef[k][i])) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Coefficient");
  c.direct = direct;
  c.pc = kw.pixel_center;
  c.T = table;
  c.nd = nd;
  c.N = N;
  for (int k = 0; k < 3; k++) {
    c.in_dims[k] = k < nd ? ia->dim[k] : 1;
    c.out_dims[k] = k < nd ? out_dims[k] : 1;
    c.coef[k] = coef[k];
  }
  c.in = reinterpret_cast<const char *>(ia->data);

  const KWO_MEMINT rows = c.out_dims[1] * c.out_dims[2];
  const KWO_MEMINT esz = res->value.arr->elt_len;
  const KWO_MEMINT row_bytes = c.out_dims[0] * esz;
  int T = 1;
  KWO_LONG64 rpt = rows;
  if (pool_threads() > 1 && KWO_TpoolUseThreads(res->value.arr->n_elts, &kw.tp)) {
    // No more threads than rows, as a row is the smallest share.
    T = static_cast<int>(std::min<KWO_MEMINT>(pool_threads(), rows));
    KWO_TpoolChunkSize(esz, c.out_dims[0], rows, &T, &rpt);
    if (rpt < 1) T = 1;
  }
  if (T <= 1) {
    Item it{0, rows, out, &c};
    fn(&it);
    return res;
  }
  // Up to eight shares fit on the stack; beyond that the array comes from scratch memory held by
  // wg until the function returns.
  Item local[8];
  KWO_VARIABLE *ws = nullptr;
  Item *items = reinterpret_cast<Item *>(
      KWO_GetScratchOnThreshold(reinterpret_cast<char *>(local), 8, T, sizeof(Item), &ws));
  TmpGuard wg(ws);
  for (int t = 0; t < T; t++) {
    const KWO_MEMINT first = static_cast<KWO_MEMINT>(t) * rpt;
    // The last share takes the remainder: 10 rows in chunks of 3 over three threads start at 0, 3
    // and 6, and the last one has 4 rows.
    items[t] = Item{first, t == T - 1 ? rows - first : rpt, out + first * row_bytes, &c};
  }
  // If the pool does not do the work, this thread computes every row again from the first,
  // overwriting whatever the result holds.
  if (!KWO_TpoolDoWork(fn, T, items, sizeof(Item), nullptr, MSG_LONGJMP, nullptr)) {
    Item it{0, rows, out, &c};
    fn(&it);
  }
  return res;
}

}  // namespace

void kwo_image_register_poly_2d(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  // The limits 3 and 8 match pargs: an image, two or three coefficient arrays, the interpolation
  // type and up to three output sizes.
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(poly_2d_rtn), "POLY_2D", 3, 8, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}

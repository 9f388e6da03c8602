// ROBERTS, SOBEL and PREWITT: edge magnitudes of a two-dimensional array
// through one driver. Elements whose neighbourhood leaves the array are 0.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "image/image_int.h"

using namespace kwo_image;

namespace {

// Computes three edge filters on a two-dimensional array, from argument check to finished result.
// The routine wrappers share one entry that validates the array, picks a kernel for its element
// type, converts bytes to INT and allocates the result. The kernel is a template over an
// arithmetic policy: the neighbourhood loops are written once, and the policy decides how values
// wrap, clamp or combine as complex numbers. The kernels only read the input and write separate
// result rows, which is what lets bands of rows run side by side.
enum Op { ROBERTS = 1, SOBEL = 2, PREWITT = 3 };

// Real element types: E the element, A the arithmetic of differences and
// sums (wrapping for 64-bit integers), Cap the largest stored value (0: none).
template <typename E, typename A, uint64_t Cap>
struct RealOps {
  using Elt = E;
  static A of(E v) { return static_cast<A>(v); }
  static A sub(A a, A b) {
    // Signed overflow is undefined in C++, so 64-bit values are subtracted as unsigned, where the
    // result wraps modulo 2^64.
    if constexpr (std::is_same_v<A, int64_t>)
      return static_cast<A>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
    else
      return a - b;
  }
  static A add(A a, A b) {
    if constexpr (std::is_same_v<A, int64_t>)
      return static_cast<A>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    else
      return a + b;
  }
  static A mag(A v) {
    // Negating through unsigned avoids the overflow that -v would have for the smallest int64_t,
    // whose bits come back unchanged.
    if constexpr (std::is_same_v<A, int64_t>)
      return v < 0 ? static_cast<A>(0 - static_cast<uint64_t>(v)) : v;
    else if constexpr (std::is_integral_v<A>)
      return v < 0 ? -v : v;
    else
      return std::fabs(v);
  }
  static E store(A v) {
    // Only the upper end is tested because capped types pass non-negative magnitudes. For INT,
    // magnitudes 60000 and 0 add up to 60000 and are stored as 32767.
    if constexpr (Cap != 0) {
      if (v > static_cast<A>(Cap)) return static_cast<E>(Cap);
    }
    return static_cast<E>(v);
  }
  static E root(A gx, A gy) {
    // Squaring in double keeps large integer differences from overflowing A.
    const double x = static_cast<double>(gx), y = static_cast<double>(gy);
    const double r = std::sqrt(x * x + y * y);
    if constexpr (std::is_floating_point_v<E>) {
      return static_cast<E>(r);
    } else {
      if constexpr (std::is_same_v<A, int64_t> && Cap == 0) {
        // 64-bit data: the root truncated to a 64-bit integer.
        if (!(r < 9.2233720368547758e18)) return static_cast<E>(std::numeric_limits<int64_t>::max());
        // The cast is defined only below 2^63, so the test above has to come first.
        return static_cast<E>(static_cast<int64_t>(r));
      } else {
        // Integer results are truncated, not rounded: gx = 2 and gy = 2 give 2.83, stored as 2.
        const double t = std::trunc(r);
        if constexpr (Cap != 0) {
          if (t > static_cast<double>(Cap)) return static_cast<E>(Cap);
        }
        return static_cast<E>(static_cast<int64_t>(t));
      }
    }
  }
};

template <typename F>
struct Cx {
  F r, i;
};

template <typename F>
struct ComplexOps {
  using Elt = Cx<F>;
  using A = Cx<F>;
  static A of(Elt v) { return v; }
  static A sub(A a, A b) { return {a.r - b.r, a.i - b.i}; }
  static A add(A a, A b) { return {a.r + b.r, a.i + b.i}; }
  static double modulus(A v) {
    const double re = v.r, im = v.i;
    return std::sqrt(re * re + im * im);
  }
  static A mul2(A v) { return {v.r + v.r, v.i + v.i}; }
  static A sq(A v) { return {v.r * v.r - v.i * v.i, v.r * v.i + v.i * v.r}; }
  // Real part of the principal square root of s.
  static double sqrt_real(A s) {
    // The larger part is factored out so that no part is squared on its own, which could overflow.
    // Either branch gives a = (|s.r| + |s|) / 2, and the zero case avoids 0 / 0.
    const double u = std::fabs(static_cast<double>(s.r)), v = std::fabs(static_cast<double>(s.i));
    double a;
    if (u > v)
      a = (u / 2) * (1 + std::sqrt(1 + (v / u) * (v / u)));
    else if (u == 0 && v == 0)
      a = 0;
    else
      a = (v / 2) * (u / v + std::sqrt(1 + (u / v) * (u / v)));
    const double b = std::sqrt(a);
    if (b == 0) return 0;
    // With a negative real part, b is the size of the root's imaginary part, and the real part
    // follows from v = 2 * real * b. For s = -3 + 4i: a = 4, b = 2, result 1, as (1 + 2i)^2 = -3 +
    // 4i.
    return s.r >= 0 ? b : (v / 2) / b;
  }
};

template <typename T>
void gradient(int op, const void *src, void *dst, KWO_MEMINT nx, KWO_MEMINT ny) {
  using E = typename T::Elt;
  const E *in = static_cast<const E *>(src);
  E *out = static_cast<E *>(dst);
  // The caller allocates with KWO_ARR_INI_NOP, so this clearing supplies the 0 border, and the
  // whole result when the array is too small for the neighbourhood.
  std::memset(out, 0, static_cast<size_t>(nx * ny) * sizeof(E));
  constexpr bool cplx = !std::is_arithmetic_v<E>;
  auto A_ = [&](KWO_MEMINT i, KWO_MEMINT j) { return T::of(in[j * nx + i]); };
  auto put_mags = [&](KWO_MEMINT i, KWO_MEMINT j, auto d1, auto d2) {
    if constexpr (cplx) {
      out[j * nx + i] = E{static_cast<decltype(E::r)>(T::modulus(d1) + T::modulus(d2)), 0};
    } else {
      out[j * nx + i] = T::store(T::add(T::mag(d1), T::mag(d2)));
    }
  };
  // Rows are independent: bands of them run on the thread pool.
  if (op == ROBERTS) {
    if (ny < 2) return;
    // Row j also reads row j + 1, so the bands cover ny - 1 rows; the last row and column keep
    // their 0.
    split_rows(ny - 1, nx * ny * 4, [](int) {}, [&](KWO_MEMINT j0, KWO_MEMINT j1, int) {
      for (KWO_MEMINT j = j0; j < j1; j++)
        for (KWO_MEMINT i = 0; i + 1 < nx; i++)
          put_mags(i, j, T::sub(A_(i, j), A_(i + 1, j + 1)), T::sub(A_(i, j + 1), A_(i + 1, j)));
    });
    return;
  }
  if (ny < 3) return;
  split_rows(ny - 2, nx * ny * 12, [](int) {}, [&](KWO_MEMINT j0, KWO_MEMINT j1, int) {
  // Bands count from 0 over the ny - 2 inner rows; adding 1 moves them to rows 1 to ny - 2.
  for (KWO_MEMINT j = j0 + 1; j < j1 + 1; j++)
    for (KWO_MEMINT i = 1; i + 1 < nx; i++) {
      // Right column minus left column, unweighted. With 0 on the left and 10 on the right gx is
      // 30; the SOBEL step below raises it to 40.
      auto gx = T::sub(T::add(T::add(A_(i + 1, j - 1), A_(i + 1, j)), A_(i + 1, j + 1)),
                       T::add(T::add(A_(i - 1, j - 1), A_(i - 1, j)), A_(i - 1, j + 1)));
      auto gy = T::sub(T::add(T::add(A_(i - 1, j + 1), A_(i, j + 1)), A_(i + 1, j + 1)),
                       T::add(T::add(A_(i - 1, j - 1), A_(i, j - 1)), A_(i + 1, j - 1)));
      if (op == SOBEL) {
        // The centre weights of 2 added once more.
        gx = T::sub(T::add(gx, A_(i + 1, j)), A_(i - 1, j));
        gy = T::sub(T::add(gy, A_(i, j + 1)), A_(i, j - 1));
        put_mags(i, j, gx, gy);
      } else if constexpr (cplx) {
        // Complex PREWITT takes the complex root of gx^2 + gy^2 and keeps its real part, whereas
        // SOBEL adds the two moduli.
        const auto s = T::add(T::sq(gx), T::sq(gy));
        out[j * nx + i] = E{static_cast<decltype(E::r)>(T::sqrt_real(s)), 0};
      } else {
        out[j * nx + i] = T::root(gx, gy);
      }
    }
  });
}

typedef void (*GradFn)(int, const void *, void *, KWO_MEMINT, KWO_MEMINT);

GradFn kernel_for(int type) {
  switch (type) {
    // This kernel reads INT elements, so the caller must convert a BYTE array first. No cap is
    // needed: SOBEL on bytes cannot exceed 2 * 4 * 255 = 2040.
    case TYP_BYTE:  // works on the INT copy
    case TYP_INT:
      return type == TYP_BYTE ? gradient<RealOps<KWO_INT, int32_t, 0>> : gradient<RealOps<KWO_INT, int32_t, 32767>>;
    case TYP_UINT:
      return gradient<RealOps<KWO_UINT, int32_t, 65535>>;
    case TYP_LONG:
      return gradient<RealOps<KWO_LONG, int64_t, 2147483647ull>>;
    case TYP_ULONG:
      return gradient<RealOps<KWO_ULONG, int64_t, 4294967295ull>>;
    case TYP_LONG64:
    // ULONG64 elements are read as signed LONG64, so differences are taken modulo 2^64 and then
    // interpreted as signed.
    case TYP_ULONG64:
      return gradient<RealOps<KWO_LONG64, int64_t, 0>>;
    case TYP_FLOAT:
      return gradient<RealOps<float, float, 0>>;
    case TYP_DOUBLE:
      return gradient<RealOps<double, double, 0>>;
    case TYP_COMPLEX:
      return gradient<ComplexOps<float>>;
    case TYP_DCOMPLEX:
      return gradient<ComplexOps<double>>;
    default:
      return nullptr;
  }
}

KWO_VARIABLE *gradient_filter(KWO_VARIABLE *array, int op) {
  if (!(array->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(array, MSG_LONGJMP);
  require_numeric(array, false);
  const int t = array->type;
  const GradFn fn = kernel_for(t);
  // This call has to leave the routine for a type without a kernel, because fn is called below
  // with no further test.
  if (!fn) KWO_VarEnsureSimple(array);
  const KWO_ARRAY *a = array->value.arr;
  if (a->n_dim != 2) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(array));
  TmpGuard g;
  KWO_VARIABLE *work = g.keep(t == TYP_BYTE ? KWO_VarTypeConvert(array, TYP_INT) : array, array);
  KWO_VARIABLE *res;
  // The result takes the type of the working copy, so a BYTE array yields INT.
  char *out = KWO_MakeTempArray(work->type, 2, a->dim, KWO_ARR_INI_NOP, &res);
  fn(op, work->value.arr->data, out, a->dim[0], a->dim[1]);
  return res;
}

KWO_VARIABLE *roberts_rtn(int, KWO_VARIABLE *argv[]) { return gradient_filter(argv[0], ROBERTS); }
KWO_VARIABLE *sobel_rtn(int, KWO_VARIABLE *argv[]) { return gradient_filter(argv[0], SOBEL); }
KWO_VARIABLE *prewitt_rtn(int, KWO_VARIABLE *argv[]) { return gradient_filter(argv[0], PREWITT); }

}  // namespace

void kwo_image_register_gradient(void) {
  // Without the keyword flag the wrappers have no argk parameter; the 1, 1 in the table matches
  // their use of argv[0] alone.
  constexpr int F = KWO_SYSFUN_DEF_F_BUILTIN;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(prewitt_rtn), "PREWITT", 1, 1, F, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(roberts_rtn), "ROBERTS", 1, 1, F, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(sobel_rtn), "SOBEL", 1, 1, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}

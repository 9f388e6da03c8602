// TOTAL and PRODUCT: sums and products over a whole array or along one
// dimension, plain or running, in four result modes, split over the pool.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "arrays/arrays_int.h"
#include "values/fp_to_int.h"

using namespace kwo_arrays;

namespace {

// ---- element types by code ----
template <int C> struct CT;
// Ties each numeric type code to its C++ element type, so a kernel can be instantiated from just
// the input code and the mode. CT has no general definition, so instantiating a kernel for a code
// without a line here fails to compile instead of reading the data with a wrong type.
template <> struct CT<TYP_BYTE> { using T = UCHAR; };
template <> struct CT<TYP_INT> { using T = KWO_INT; };
template <> struct CT<TYP_LONG> { using T = KWO_LONG; };
template <> struct CT<TYP_FLOAT> { using T = float; };
template <> struct CT<TYP_DOUBLE> { using T = double; };
template <> struct CT<TYP_COMPLEX> { using T = KWO_COMPLEX; };
template <> struct CT<TYP_DCOMPLEX> { using T = KWO_DCOMPLEX; };
template <> struct CT<TYP_UINT> { using T = KWO_UINT; };
template <> struct CT<TYP_ULONG> { using T = KWO_ULONG; };
template <> struct CT<TYP_LONG64> { using T = KWO_LONG64; };
template <> struct CT<TYP_ULONG64> { using T = KWO_ULONG64; };

// The widest members of this group are LONG and ULONG. That is what lets sum_plain hold a whole
// block of them in a signed integer accumulator without overflow; the 64-bit types have no wider
// type to go to and are kept apart by is_int64.
constexpr bool is_small_int(int c) {
  return c == TYP_BYTE || c == TYP_INT || c == TYP_UINT || c == TYP_LONG || c == TYP_ULONG;
}
constexpr bool is_int64(int c) { return c == TYP_LONG64 || c == TYP_ULONG64; }
constexpr bool is_real(int c) { return c == TYP_FLOAT || c == TYP_DOUBLE; }
constexpr bool is_cplx(int c) { return c == TYP_COMPLEX || c == TYP_DCOMPLEX; }

// Result type by mode (0 TOTAL default, 1 double, 2 integer) and input type;
// mode 3 is the input type itself.
constexpr UCHAR kResult[3][KWO_NUM_TYPES] = {
    {0, TYP_FLOAT, TYP_FLOAT, TYP_FLOAT, TYP_FLOAT, TYP_DOUBLE, TYP_COMPLEX, 0, 0, TYP_DCOMPLEX, 0, 0, TYP_FLOAT,
     TYP_FLOAT, TYP_DOUBLE, TYP_DOUBLE},
    {0, TYP_DOUBLE, TYP_DOUBLE, TYP_DOUBLE, TYP_DOUBLE, TYP_DOUBLE, TYP_DCOMPLEX, 0, 0, TYP_DCOMPLEX, 0, 0,
     TYP_DOUBLE, TYP_DOUBLE, TYP_DOUBLE, TYP_DOUBLE},
    {0, TYP_LONG64, TYP_LONG64, TYP_LONG64, TYP_LONG64, TYP_LONG64, TYP_LONG64, 0, 0, TYP_LONG64, 0, 0, TYP_LONG64,
     TYP_LONG64, TYP_LONG64, TYP_ULONG64}};

// The zeros in kResult stand at the same codes as the nullptr slots of the kernel rows, so a code
// that yields 0 here has no kernel either. Mode 3 must be tested first because kResult has rows
// for modes 0 to 2 only.
constexpr int result_code(int mode, int in) { return mode == 3 ? in : kResult[mode][in]; }

// Floating value to a signed 64-bit integer: truncation toward zero; NaN,
// infinities and out-of-range values give the most negative value.
inline KWO_LONG64 trunc64(double x) { return kwo_values::fp_to_i64(x); }

// Wrap-around arithmetic in the width of T, computed in unsigned 64 bits.
template <class T> inline T wrap_add(T a, T b) {
  // Signed overflow is undefined in C++, so the sum is formed in unsigned 64 bits and then cut to
  // T. For UCHAR, 200 + 100 gives 300, which is stored as 44. Negative values work too: -1 becomes
  // 2^64 - 1, and adding 1 brings it back to 0.
  return static_cast<T>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
template <class T> inline T wrap_mul(T a, T b) {
  // The low bits of a product do not depend on whether the operands are signed, so one unsigned
  // multiplication serves both kinds. For UCHAR, 20 * 20 is 400, which is stored as 144.
  return static_cast<T>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// An element counts as finite only when both parts are, so a complex product never mixes in one
// good part of a bad element.
template <class C> inline bool cfinite(const C &z) { return std::isfinite(z.r) && std::isfinite(z.i); }

// ---- plain kernels ----
using PlainK = void (*)(const void *first, KWO_MEMINT n, void *res, KWO_MEMINT stride, int nan);
using CumK = void (*)(const void *first, KWO_MEMINT n, void *out, KWO_MEMINT stride, int nan);

// Block length of the exact integer sums.
template <int In> constexpr KWO_MEMINT block_len() {
  // The largest length for a type must keep a block's sum inside the accumulator of sum_plain.
  // BYTE: 4194176 * 255 = 1069514880, below 2^31. UINT: 32767 * 65535 = 2147385345, just below
  // 2147483647. ULONG: (2^31 - 1) * (2^32 - 1) is below 2^63. Raising a length or narrowing an
  // accumulator breaks this.
  if constexpr (In == TYP_BYTE) return 4194176;
  else if constexpr (In == TYP_INT || In == TYP_UINT) return 32767;
  else return 2147483647;
}

// Reduces n elements spaced stride apart to one value of the mode's result type. The branch is
// chosen at compile time from the input type and the mode, and an empty input gives 0. With nan
// set, floating and complex inputs leave out infinities as well as NaN.
template <int In, int Mode> void sum_plain(const void *first, KWO_MEMINT n, void *res, KWO_MEMINT stride, int nan) {
  using T = typename CT<In>::T;
  using R = typename CT<result_code(Mode, In)>::T;
  const T *p = static_cast<const T *>(first);
  R out{};
  if constexpr (is_small_int(In)) {
    if constexpr (Mode == 3) {
      // PRESERVE_TYPE adds in the input's own width, so overflow wraps at each step. The final
      // value is the same as wrapping the exact sum once, which is why no blocks are needed here.
      T s = 0;
      tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
        for (KWO_MEMINT i = b; i < e; i++) s = wrap_add<T>(s, p[i * stride]);
      });
      out = s;
    } else {
      using B = std::conditional_t<(In == TYP_LONG || In == TYP_ULONG), KWO_LONG64, KWO_LONG>;
      using Tot = std::conditional_t<Mode == 0, float, std::conditional_t<Mode == 1, double, KWO_LONG64>>;
      // Each block is summed exactly in the integer type B, and only the block total is added to
      // tot. In mode 0 the LONG values 16777216, 1, 1 give the integer 16777218 and then that same
      // float; adding them one by one in float would stay at 16777216.
      Tot tot = 0;
      const KWO_MEMINT blk = block_len<In>();
      for (KWO_MEMINT i = 0; i < n;) {
        // The test is skipped before the first block. Leaving the loop early gives an incomplete
        // total, which is acceptable only because execute_total_fcn checks for the interrupt
        // before the result is used.
        if (i && KWO_InterruptPending()) break;
        KWO_MEMINT e = (n - i < blk) ? n : i + blk;
        B b = 0;
        tiled(i, e, [&](KWO_MEMINT f, KWO_MEMINT g) {
          for (KWO_MEMINT k = f; k < g; k++) b += static_cast<B>(p[k * stride]);
        });
        i = e;
        // Block totals wrap in mode 2, while the floating modes round here once per block. An
        // input no longer than one block is therefore rounded a single time.
        if constexpr (Mode == 2) tot = static_cast<KWO_LONG64>(static_cast<uint64_t>(tot) + static_cast<uint64_t>(b));
        else tot += static_cast<Tot>(b);
      }
      out = static_cast<R>(tot);
    }
  } else if constexpr (is_int64(In)) {
    // The 64-bit sum wraps in the input type and is converted only at the end, so a floating
    // result comes from the wrapped integer. execute_total_fcn relies on this when it splits such
    // a sum into integer parts.
    T s = 0;
    tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
      for (KWO_MEMINT i = b; i < e; i++) s = wrap_add<T>(s, p[i * stride]);
    });
    out = static_cast<R>(s);
  } else if constexpr (is_real(In)) {
    if constexpr (Mode == 2) {
      uint64_t s = 0;
      tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
        for (KWO_MEMINT i = b; i < e; i++) {
          T x = p[i * stride];
          // Without this skip, one NaN or infinity would contribute the most negative 64-bit value
          // from trunc64 to the integer sum.
          if (nan && !std::isfinite(x)) continue;
          s += static_cast<uint64_t>(trunc64(x));
        }
      });
      out = static_cast<KWO_LONG64>(s);
    } else {
      // The accumulator has the result type, so mode 1 widens a FLOAT element before adding it,
      // whereas modes 0 and 3 add FLOAT input in single precision.
      R s = 0;
      tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
        for (KWO_MEMINT i = b; i < e; i++) {
          T x = p[i * stride];
          if (nan && !std::isfinite(x)) continue;
          s += static_cast<R>(x);
        }
      });
      out = s;
    }
  } else {  // complex
    if constexpr (Mode == 2) {
      uint64_t s = 0;
      tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
        for (KWO_MEMINT i = b; i < e; i++) {
          const T &z = p[i * stride];
          // Only the real part enters an integer result, so only the real part decides whether the
          // element is skipped.
          if (nan && !std::isfinite(z.r)) continue;
          s += static_cast<uint64_t>(trunc64(z.r));
        }
      });
      out = static_cast<KWO_LONG64>(s);
    } else {
      using F = decltype(R{}.r);
      F sr = 0, si = 0;
      tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
        for (KWO_MEMINT i = b; i < e; i++) {
          const T &z = p[i * stride];
          // A non-finite part in either component drops the whole element, so a value such as (1,
          // NaN) adds nothing to the real sum.
          if (nan && !cfinite(z)) continue;
          sr += static_cast<F>(z.r);
          si += static_cast<F>(z.i);
        }
      });
      out.r = sr;
      out.i = si;
    }
  }
  // The result is copied as bytes because res may be the byte buffer of a TotalWork record as well
  // as the value field of a variable.
  std::memcpy(res, &out, sizeof out);
}

// Multiplies n elements spaced stride apart into one value; an empty input, or one whose elements
// are all skipped, gives 1. Modes 1 to 3 are instantiated in the kernel table, as a product has no
// mode 0 there.
template <int In, int Mode> void prod_plain(const void *first, KWO_MEMINT n, void *res, KWO_MEMINT stride, int nan) {
  using T = typename CT<In>::T;
  using R = typename CT<result_code(Mode, In)>::T;
  const T *p = static_cast<const T *>(first);
  R out{};
  if constexpr (is_cplx(In)) {
    if constexpr (Mode == 2) {
      KWO_LONG64 s = 1;
      tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
        for (KWO_MEMINT i = b; i < e; i++) {
          const T &z = p[i * stride];
          if (nan && !std::isfinite(z.r)) continue;
          s = wrap_mul<KWO_LONG64>(s, trunc64(z.r));
        }
      });
      out = s;
    } else {
      using F = decltype(R{}.r);
      F pr = 1, pi = 0;
      tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
        for (KWO_MEMINT i = b; i < e; i++) {
          const T &z = p[i * stride];
          if (nan && !cfinite(z)) continue;
          F zr = static_cast<F>(z.r), zi = static_cast<F>(z.i);
          // The new real part waits in nr because the line for pi still needs the old pr. From (1,
          // 2) times (3, 4), nr is 3 - 8 = -5 and pi is 4 + 6 = 10; with pr overwritten first, pi
          // would come out wrong.
          F nr = pr * zr - pi * zi;
          pi = pr * zi + pi * zr;
          pr = nr;
        }
      });
      out.r = pr;
      out.i = pi;
    }
  } else if constexpr (Mode == 2) {
    // Each factor is truncated before it is multiplied in, so 2.5 and 2.5 give 4, not 6.
    KWO_LONG64 s = 1;
    tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
      for (KWO_MEMINT i = b; i < e; i++) {
        T x = p[i * stride];
        if constexpr (is_real(In)) {
          if (nan && !std::isfinite(x)) continue;
          s = wrap_mul<KWO_LONG64>(s, trunc64(x));
        } else {
          s = wrap_mul<KWO_LONG64>(s, static_cast<KWO_LONG64>(x));
        }
      }
    });
    // The product was built in signed 64 bits, but its bit pattern modulo 2^64 is the same as the
    // unsigned one. Casting it back recovers the ULONG64 value.
    if constexpr (In == TYP_ULONG64) out = static_cast<KWO_ULONG64>(s);
    else out = s;
  } else if constexpr (Mode == 3 && !is_real(In)) {
    T s = 1;
    tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
      for (KWO_MEMINT i = b; i < e; i++) s = wrap_mul<T>(s, p[i * stride]);
    });
    out = s;
  } else {  // floating products: mode 1 in double, mode 3 in the input precision
    R s = 1;
    tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
      for (KWO_MEMINT i = b; i < e; i++) {
        T x = p[i * stride];
        if constexpr (is_real(In)) {
          if (nan && !std::isfinite(x)) continue;
        }
        // Integer inputs reach this loop in mode 1 and are converted to double factor by factor,
        // so a large product loses precision instead of wrapping.
        s *= static_cast<R>(x);
      }
    });
    out = s;
  }
  std::memcpy(res, &out, sizeof out);
}

// ---- running kernels: output i is the running value over elements 0..i ----

// The operation of a running sum or product: its start value, and one step
// of it, wrapping around in integers.
struct AddOp {
  // The start value is neutral for its operation, so the first element passes through unchanged.
  // step is used for floating accumulators and wrap for integer ones, where plain signed
  // arithmetic could overflow.
  static constexpr int start = 0;
  template <class W> static W step(W a, W b) { return a + b; }
  template <class W> static W wrap(W a, W b) { return wrap_add<W>(a, b); }
};
struct MulOp {
  static constexpr int start = 1;
  template <class W> static W step(W a, W b) { return a * b; }
  template <class W> static W wrap(W a, W b) { return wrap_mul<W>(a, b); }
};

// A running sum or product with a scalar result: a complex input (mode 2
// only) gives its real part truncated.
template <int In, int Mode, class Op>
void running_scalar(const typename CT<In>::T *p, KWO_MEMINT n, typename CT<result_code(Mode, In)>::T *o,
                    KWO_MEMINT stride, int nan) {
  using T = typename CT<In>::T;
  using R = typename CT<result_code(Mode, In)>::T;
  // If the leading elements are skipped under nan, the outputs for them hold this start value: 0
  // for a sum, 1 for a product.
  R s = Op::start;
  tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
    for (KWO_MEMINT i = b; i < e; i++) {
      // The element is copied out before o[i * stride] is written. The driver may pass the same
      // buffer as input and output, and that is correct only with this order and with equal
      // element types.
      T x = p[i * stride];
      if constexpr (is_cplx(In)) {
        if (!nan || std::isfinite(x.r)) s = Op::template wrap<KWO_LONG64>(s, trunc64(x.r));
      } else if constexpr (is_real(In)) {
        if (!nan || std::isfinite(x)) {
          if constexpr (Mode == 2) s = Op::template wrap<KWO_LONG64>(s, trunc64(x));
          else s = Op::template step<R>(s, static_cast<R>(x));
        }
      } else if constexpr (std::is_integral_v<R>) {
        // The element is converted to the result type first, so a negative value is sign-extended
        // before the unsigned arithmetic. This serves modes 2 and 3 for every integer input.
        s = Op::template wrap<R>(s, static_cast<R>(x));
      } else {
        // Integer input with a floating result is accumulated in floating point at each step,
        // unlike the block sums of sum_plain. The last running value of a long LONG array can
        // therefore differ from its plain total.
        s = Op::template step<R>(s, static_cast<R>(x));
      }
      // The output is written even when the element was skipped, so it repeats the value before
      // it. For 1, NaN, 2 with nan set, a running sum gives 1, 1, 3.
      o[i * stride] = s;
    }
  });
}

// Complex results need two accumulators and are handled here; all other combinations, including
// complex input in integer mode, go to running_scalar with AddOp. Output shares the input's
// stride, so a run along a dimension lands in the matching positions of an equally shaped result.
template <int In, int Mode> void sum_cum(const void *first, KWO_MEMINT n, void *outp, KWO_MEMINT stride, int nan) {
  using T = typename CT<In>::T;
  using R = typename CT<result_code(Mode, In)>::T;
  const T *p = static_cast<const T *>(first);
  R *o = static_cast<R *>(outp);
  if constexpr (is_cplx(In) && Mode != 2) {
    using F = decltype(R{}.r);
    F sr = 0, si = 0;
    tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
      for (KWO_MEMINT i = b; i < e; i++) {
        // Copied by value, not by reference, because an in-place run overwrites this element with
        // the running value a few lines below.
        T z = p[i * stride];
        if (!nan || std::isfinite(z.r)) sr += static_cast<F>(z.r);
        if (!nan || std::isfinite(z.i)) si += static_cast<F>(z.i);
        o[i * stride].r = sr;
        o[i * stride].i = si;
      }
    });
  } else {
    running_scalar<In, Mode, AddOp>(p, n, o, stride, nan);
  }
}

// The running counterpart of prod_plain: complex results are multiplied here, the rest through
// running_scalar with MulOp. A skipped complex element leaves both parts alone, and its output
// repeats the product so far.
template <int In, int Mode> void prod_cum(const void *first, KWO_MEMINT n, void *outp, KWO_MEMINT stride, int nan) {
  using T = typename CT<In>::T;
  using R = typename CT<result_code(Mode, In)>::T;
  const T *p = static_cast<const T *>(first);
  R *o = static_cast<R *>(outp);
  if constexpr (is_cplx(In) && Mode != 2) {
    using F = decltype(R{}.r);
    F pr = 1, pi = 0;
    tiled(0, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
      for (KWO_MEMINT i = b; i < e; i++) {
        T z = p[i * stride];
        if (!nan || cfinite(z)) {
          F zr = static_cast<F>(z.r), zi = static_cast<F>(z.i);
          F nr = pr * zr - pi * zi;
          pi = pr * zi + pi * zr;
          pr = nr;
        }
        o[i * stride].r = pr;
        o[i * stride].i = pi;
      }
    });
  } else {
    running_scalar<In, Mode, MulOp>(p, n, o, stride, nan);
  }
}

// ---- kernel rows: sums modes 0..3 then products modes 1..3, each plain then running ----
#define KWO_TOTAL_ROW(FN, MODE)                                                                                    \
  {nullptr,                                                                                                       \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<TYP_BYTE, MODE>),                                                      \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<TYP_INT, MODE>),                                                       \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<TYP_LONG, MODE>),                                                      \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<TYP_FLOAT, MODE>),                                                     \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<TYP_DOUBLE, MODE>),                                                    \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<TYP_COMPLEX, MODE>),                                                   \
   nullptr,                                                                                                        \
   nullptr,                                                                                                        \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<TYP_DCOMPLEX, MODE>),                                                  \
   nullptr,                                                                                                        \
   nullptr,                                                                                                        \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<TYP_UINT, MODE>),                                                      \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<TYP_ULONG, MODE>),                                                     \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<TYP_LONG64, MODE>),                                                    \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<TYP_ULONG64, MODE>)}

// A sum uses row mode * 2 and a product row 8 + (mode - 1) * 2, plus 1 for the running kernel. A
// running integer PRODUCT is 8 + 2 + 1 = 11, which is prod_cum in mode 2. The order here and the
// arithmetic in execute_total_fcn must change together.
const KWO_KernelTable g_total_rows[14] = {
    KWO_TOTAL_ROW(sum_plain, 0),  KWO_TOTAL_ROW(sum_cum, 0),  KWO_TOTAL_ROW(sum_plain, 1),
    KWO_TOTAL_ROW(sum_cum, 1),    KWO_TOTAL_ROW(sum_plain, 2), KWO_TOTAL_ROW(sum_cum, 2),
    KWO_TOTAL_ROW(sum_plain, 3),  KWO_TOTAL_ROW(sum_cum, 3),  KWO_TOTAL_ROW(prod_plain, 1),
    KWO_TOTAL_ROW(prod_cum, 1),   KWO_TOTAL_ROW(prod_plain, 2), KWO_TOTAL_ROW(prod_cum, 2),
    KWO_TOTAL_ROW(prod_plain, 3), KWO_TOTAL_ROW(prod_cum, 3)};

// Keyword record of TOTAL and PRODUCT.
struct TotalKw {
  // The keyword definitions reach these fields by offset, and the guard in the driver takes the
  // address of this one. A renamed or retyped field must be matched in g_total_kw.
  int free_required;
  KWO_LONG cumulative;
  // Separates an explicit DOUBLE=0 from a missing DOUBLE. dbl is 0 in both cases, but only the
  // explicit one asks for a single-precision result.
  int double_present;
  KWO_LONG dbl;
  KWO_LONG integer;
  KWO_LONG nan;
  KWO_LONG preserve;
  KWO_TPOOL_PARAMS tp;
};

// Each entry ties a keyword to the TotalKw field that receives it, and the entry with a null name
// ends the list.
KWO_KWDEF g_total_kw[] = {
    {"CUMULATIVE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(TotalKw, cumulative)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_AR_GIVEN(TotalKw, double_present), KWO_AR_OFF(TotalKw, dbl)},
    {"INTEGER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(TotalKw, integer)},
    {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(TotalKw, nan)},
    {"PRESERVE_TYPE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(TotalKw, preserve)},
    KWO_AR_TPOOL_KW(TotalKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Per-thread record of a split plain reduction.
struct TotalWork {
  // A plain kernel only: a running kernel would write one value per element and overrun partial.
  PlainK kernel;
  const char *start;
  KWO_MEMINT count;
  // Sixteen bytes hold the largest result, a DCOMPLEX made of two doubles. A wider result type
  // would need a larger buffer here.
  alignas(16) unsigned char partial[16];
  KWO_MEMINT stride;
  int nan;
};

// Each thread writes only to the partial of its own record, so the kernels need no locking; the
// records are combined after the pool call.
KWO_LONG64 total_thread_fcn(void *arg) {
  TotalWork *w = static_cast<TotalWork *>(arg);
  w->kernel(w->start, w->count, w->partial, w->stride, w->nan);
  return 0;
}

// T must be the type the kernel stored, since the bytes are read back without any check.
template <class T> T part(const TotalWork &w) {
  T v;
  std::memcpy(&v, w.partial, sizeof v);
  return v;
}

template <class T> void merge_int(TotalWork *w, int nt, int op, void *res) {
  // Starting from the first record avoids the need for a neutral value, but it requires nt to be
  // at least 1. Because wrap-around arithmetic is associative, the result equals that of an
  // unsplit run.
  T acc = part<T>(w[0]);
  for (int i = 1; i < nt; i++) acc = op ? wrap_mul<T>(acc, part<T>(w[i])) : wrap_add<T>(acc, part<T>(w[i]));
  std::memcpy(res, &acc, sizeof acc);
}

// Combines the partial results of the records in order.
void merge_total(TotalWork *w, int nt, int rtype, int op, void *res) {
  // The type is that of the partial results, not of the input, and op is 0 for a sum and nonzero
  // for a product.
  switch (rtype) {
    case TYP_BYTE: merge_int<UCHAR>(w, nt, op, res); return;
    case TYP_INT: merge_int<KWO_INT>(w, nt, op, res); return;
    case TYP_UINT: merge_int<KWO_UINT>(w, nt, op, res); return;
    case TYP_LONG: merge_int<KWO_LONG>(w, nt, op, res); return;
    case TYP_ULONG: merge_int<KWO_ULONG>(w, nt, op, res); return;
    case TYP_LONG64: merge_int<KWO_LONG64>(w, nt, op, res); return;
    case TYP_ULONG64: merge_int<KWO_ULONG64>(w, nt, op, res); return;
    case TYP_FLOAT: {
      float f;
      if (op) {
        f = part<float>(w[0]);
        for (int i = 1; i < nt; i++) f *= part<float>(w[i]);
      } else {
        // Float partials of a sum are added in double and rounded to float once, which keeps the
        // merge from adding a rounding error per thread. Products stay in float.
        double d = 0;
        for (int i = 0; i < nt; i++) d += part<float>(w[i]);
        f = static_cast<float>(d);
      }
      std::memcpy(res, &f, sizeof f);
      return;
    }
    case TYP_DOUBLE: {
      double d = op ? 1.0 : 0.0;
      for (int i = 0; i < nt; i++) d = op ? d * part<double>(w[i]) : d + part<double>(w[i]);
      std::memcpy(res, &d, sizeof d);
      return;
    }
    case TYP_COMPLEX: {
      KWO_COMPLEX z;
      if (op) {
        float pr = 1, pi = 0;
        for (int i = 0; i < nt; i++) {
          KWO_COMPLEX c = part<KWO_COMPLEX>(w[i]);
          // As in prod_plain, the old pr is needed for the imaginary part, so the new one is held
          // back in nr.
          float nr = pr * c.r - pi * c.i;
          pi = pr * c.i + pi * c.r;
          pr = nr;
        }
        z = {pr, pi};
      } else {
        double sr = 0, si = 0;
        for (int i = 0; i < nt; i++) {
          KWO_COMPLEX c = part<KWO_COMPLEX>(w[i]);
          sr += c.r;
          si += c.i;
        }
        z = {static_cast<float>(sr), static_cast<float>(si)};
      }
      std::memcpy(res, &z, sizeof z);
      return;
    }
    case TYP_DCOMPLEX: {
      // The pair starts at 1 for a product and at 0 for a sum, so the loop can begin with record 0
      // in both cases.
      double pr = op ? 1 : 0, pi = 0;
      for (int i = 0; i < nt; i++) {
        KWO_DCOMPLEX c = part<KWO_DCOMPLEX>(w[i]);
        if (op) {
          double nr = pr * c.r - pi * c.i;
          pi = pr * c.i + pi * c.r;
          pr = nr;
        } else {
          pr += c.r;
          pi += c.i;
        }
      }
      KWO_DCOMPLEX z = {pr, pi};
      std::memcpy(res, &z, sizeof z);
      return;
    }
    default:
      // Reached for a result code that is not numeric, such as the 0 that kResult holds for
      // unsupported inputs.
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP,
                  op ? "unexpected PRODUCT type in execute_total_fcn()" : "unexpected TOTAL type in execute_total_fcn()");
  }
}

// The 64-bit integer sum merged from the records, as the FLOAT or DOUBLE
// result.
template <class I> void merge_exact_sum(TotalWork *w, int nt, int rtype, void *res) {
  I acc = 0;
  for (int i = 0; i < nt; i++) acc = wrap_add<I>(acc, part<I>(w[i]));
  if (rtype == TYP_FLOAT) {
    const float f = static_cast<float>(acc);
    std::memcpy(res, &f, sizeof f);
  } else {
    const double d = static_cast<double>(acc);
    std::memcpy(res, &d, sizeof d);
  }
}

// One reduction of one run.
void execute_total_fcn(int in_type, int res_type, int mode, int cumulative, KWO_TPOOL_PARAMS *tp, const char *first,
                       KWO_MEMINT n, void *res, KWO_MEMINT stride, int nan, int op) {
  int row;
  if (op == 0) {
    // Two rows per mode, plain then running. See g_total_rows for the layout this depends on.
    row = mode * 2;
  } else {
    // Products have no mode 0 rows. Without this stop, the formula below would give row 6 or 7,
    // which are sum kernels.
    if (mode == 0) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected error in execute_total_fcn()");
    row = 8 + (mode - 1) * 2;
  }
  row += cumulative ? 1 : 0;
  KWO_SYSRTN_GENERIC k = g_total_rows[row][in_type];
  // The kernels stop early at a user interrupt, which then ends the routine.
  if (cumulative) {
    reinterpret_cast<CumK>(k)(first, n, res, stride, nan);
    KWO_InterruptCheck();
    return;
  }
  if (!split_run(n, tp)) {
    reinterpret_cast<PlainK>(k)(first, n, res, stride, nan);
    KWO_InterruptCheck();
    return;
  }
  // A floating sum that the kernel keeps exactly as one 64-bit integer (LONG
  // and ULONG up to one block, LONG64 and ULONG64 always) is split into
  // integer partials, merged with wrap-around and converted once, so the
  // result does not depend on the split.
  const bool exact = op == 0 && mode <= 1 &&
                     ((in_type == TYP_LONG || in_type == TYP_ULONG) ? n <= block_len<TYP_LONG>() : is_int64(in_type));
  // Row 4 is sum_plain in mode 2, whose partials are 64-bit integers. From here on merge_total
  // must not be used, because it would read those bytes as the floating type named by res_type.
  if (exact) k = g_total_rows[4][in_type];  // the integer-mode sum kernel
  const int nt = pool_threads();
  TotalWork local[8];
  KWO_VARIABLE *scratch = nullptr;
  TotalWork *w = reinterpret_cast<TotalWork *>(KWO_GetScratchOnThreshold(
      reinterpret_cast<char *>(local), 8, nt, sizeof(TotalWork), &scratch));
  TmpGuard g{scratch};
  // The division rounds down, so the chunks are equal and the remainder goes to the last record.
  // For n = 10 and 4 threads, m is 2, the chunks start at elements 0, 2, 4 and 6, and the last one
  // takes 4 elements.
  const KWO_MEMINT m = n / nt;
  const KWO_MEMINT esz = KWO_TypeSizeFunc(in_type);
  for (int i = 0; i < nt; i++) {
    w[i].kernel = reinterpret_cast<PlainK>(k);
    // The start is a byte address, so the element offset is scaled by both the run's stride and
    // the element size.
    w[i].start = first + i * m * stride * esz;
    w[i].count = m;
    std::memset(w[i].partial, 0, sizeof w[i].partial);
    w[i].stride = stride;
    w[i].nan = nan;
  }
  w[nt - 1].count += n - static_cast<KWO_MEMINT>(nt) * m;
  KWO_TpoolDoWork(total_thread_fcn, 0, w, sizeof(TotalWork), nullptr, MSG_LONGJMP, nullptr);
  // The check stands before the merge because an interrupted kernel leaves an incomplete partial.
  KWO_InterruptCheck();
  if (!exact)
    merge_total(w, nt, res_type, op, res);
  else if (in_type == TYP_ULONG64)
    merge_exact_sum<KWO_ULONG64>(w, nt, res_type, res);
  else
    merge_exact_sum<KWO_LONG64>(w, nt, res_type, res);
}

// Parses the call, picks mode and result type, then applies execute_total_fcn to the whole array
// or to each run along a dimension. op selects sum (0) or product (1) and is passed down
// unchanged.
KWO_VARIABLE *total_product_driver(int argc, KWO_VARIABLE *argv[], char *argk, int op) {
  TotalKw kw;
  // Clearing the record gives absent keywords a defined zero before parsing fills it.
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_total_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *a = pargs[0];
  // These types and strings must be stopped before result_code and the kernel table are consulted,
  // since neither has a usable entry for them.
  if ((a->flags & VAR_FILE) || a->type == TYP_STRUCT || a->type == TYP_POINTER || a->type == TYP_OBJREF)
    KWO_VarEnsureSimple(a);
  if (a->type == TYP_STRING) KWO_MessageVE_NOSTRING(a, MSG_LONGJMP);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(a, &n, &data, 1);
  const int in_type = a->type;

  int mode = 0;
  // Later tests override earlier ones: PRESERVE_TYPE wins over INTEGER, which wins over DOUBLE.
  // PRODUCT starts at mode 1 even without DOUBLE, so its default result is double precision.
  if (kw.dbl || op == 1) mode = 1;
  if (kw.integer) mode = 2;
  if (kw.preserve) mode = 3;
  const int rtype = result_code(mode, in_type);
  const int cum = kw.cumulative != 0;
  const int nan = kw.nan != 0;

  int dim = 0;
  if (np > 1) {
    dim = KWO_LongScalar(pargs[1]);
    // A dimension of 0 means the whole array. A single element ignores the dimension altogether,
    // so a scalar with any dimension number is accepted and reduced directly.
    if (dim != 0 && n != 1) {
      int nd = (a->flags & VAR_ARRAY) ? a->value.arr->n_dim : 0;
      if (dim < 1 || dim > nd) {
        const char *prefix = nd >= 3 ? "1-" : (nd == 2 ? "1 or " : "");
        KWO_Message(KWO_M_TOTAL_DIMARG, MSG_LONGJMP, KWO_VarName(a), "Dimension", prefix, nd);
      }
      // Reducing a vector along its only dimension is the same as reducing it whole, so it takes
      // the scalar path.
      if (dim == 1 && nd == 1 && !cum) dim = 0;
    } else {
      dim = 0;
    }
  }

  KWO_VARIABLE *result = nullptr;
  if (dim > 0) {
    const KWO_ARRAY *arr = a->value.arr;
    DimRuns dr;
    dr.init(arr, dim - 1);
    const KWO_MEMINT esz = KWO_TypeSizeFunc(in_type), rsz = KWO_TypeSizeFunc(rtype);
    char *out = cum ? KWO_MakeTempArray(rtype, arr->n_dim, arr->dim, KWO_ARR_INI_NOP, &result)
                    : KWO_MakeTempArray(rtype, dr.n_out, dr.out_dims, KWO_ARR_INI_NOP, &result);
    // Each run is a separate reduction with dr.inner as its stride. A run that starts at element 1
    // with stride 3 and length 4 reads elements 1, 4, 7 and 10. The pool decision is made anew for
    // each run from its own length.
    for (KWO_MEMINT r = 0; r < dr.runs; r++) {
      KWO_MEMINT s = dr.start(r);
      // A running result has the input's shape, so a run starts at the same element offset, scaled
      // by the result size. A plain result holds one value per run, in run order.
      char *dst = cum ? out + s * rsz : out + r * rsz;
      execute_total_fcn(in_type, rtype, mode, cum, &kw.tp, data + s * esz, dr.len, dst, dr.inner, nan, op);
    }
  } else if (cum && n > 1) {
    // Both conditions are needed: a non-temporary belongs to the caller and must keep its value,
    // and a different result type would make input and output positions drift apart.
    if ((a->flags & VAR_TEMPORARY) && in_type == rtype) {
      // The running values overwrite the argument's own temporary.
      execute_total_fcn(in_type, rtype, mode, 1, &kw.tp, data, n, data, 1, nan, op);
      result = a;
    } else {
      const KWO_ARRAY *arr = a->value.arr;
      char *out = KWO_MakeTempArray(rtype, arr->n_dim, arr->dim, KWO_ARR_INI_NOP, &result);
      execute_total_fcn(in_type, rtype, mode, 1, &kw.tp, data, n, out, 1, nan, op);
    }
  } else {
    // A cumulative call on a single element also ends up here, so it gives a scalar through the
    // plain kernel.
    result = KWO_Gettmp();
    result->type = static_cast<UCHAR>(rtype);
    execute_total_fcn(in_type, rtype, mode, 0, &kw.tp, data, n, &result->value, 1, nan, op);
  }

  // An explicit DOUBLE=0 rounds the finished result to single precision. PRODUCT still multiplies
  // in double and converts afterwards, and INTEGER or PRESERVE_TYPE make the keyword irrelevant.
  if (mode <= 1 && kw.double_present && kw.dbl == 0) {
    int to = (rtype == TYP_COMPLEX || rtype == TYP_DCOMPLEX) ? TYP_COMPLEX : TYP_FLOAT;
    KWO_VARIABLE *conv = KWO_VarTypeConvert(result, to);
    if (conv != result) {
      // When the running values were written into the argument, result is a itself, which is not
      // deleted here; only a temporary made in this routine is.
      if (result != a) KWO_Deltmp(result);
      result = conv;
    }
  }
  return result;
}

KWO_VARIABLE *total_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return total_product_driver(argc, argv, argk, 0);
}
KWO_VARIABLE *product_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return total_product_driver(argc, argv, argk, 1);
}

}  // namespace

void kwo_arrays_register_total(void) {
  // Both functions take one or two positional arguments: the array and an optional dimension. This
  // matches the driver, which reads pargs[0] unconditionally and has room for two.
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(product_rtn), "PRODUCT", 1, 2,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(total_rtn), "TOTAL", 1, 2,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}

// BYTSCL and its engine KWO_BytsclArray: linear scaling of an array's values
// into the bytes 0..TOP between a minimum and a maximum.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "arrays/arrays_int.h"

using namespace kwo_arrays;

namespace {

using BytsclK = void (*)(const char *src, UCHAR *dst, KWO_MEMINT n, int top, int nan, const void *pmin,
                         const void *pmax, const UCHAR *lut);

// Minimum, maximum and top are already worked into lut by KWO_BytsclArray, so those parameters go
// unnamed. Source and result may be the same memory, since each byte is read before it is
// replaced.
void byte_k(const char *src, UCHAR *dst, KWO_MEMINT n, int, int, const void *, const void *, const UCHAR *lut) {
  const UCHAR *p = reinterpret_cast<const UCHAR *>(src);
  for (KWO_MEMINT i = 0; i < n; i++) dst[i] = lut[p[i]];
}

// Integer kernels: the difference v - min is taken as an unsigned number of
// the element width (at least 32 bits); signed types compare v with min signed.
template <class T> void int_k(const char *src, UCHAR *dst, KWO_MEMINT n, int top, int, const void *pmin,
                              const void *pmax, const UCHAR *) {
  using W = std::conditional_t<(sizeof(T) < 4), std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>, T>;
  using U = std::make_unsigned_t<W>;
  const W min = static_cast<W>(*static_cast<const T *>(pmin)), max = static_cast<W>(*static_cast<const T *>(pmax));
  // Unsigned subtraction gives the true distance even where max - min would overflow the signed
  // type. The caller has ruled out min >= max, so range is at least 1 and can be a divisor.
  const U range = static_cast<U>(static_cast<U>(max) - static_cast<U>(min));
  const T *p = reinterpret_cast<const T *>(src);
  const U t1 = static_cast<U>(top) + 1;
  // Below 2^22 a fixed-point factor with 22 fraction bits replaces a division per element. With t1
  // at most 256, t1 << 22 is at most 2^30 and fits 32 bits.
  if (range < (static_cast<U>(1) << 22)) {
    const U scale = static_cast<U>((t1 << 22) / range);
    for (KWO_MEMINT i = 0; i < n; i++) {
      const W v = static_cast<W>(p[i]);
      if (v <= min) {
        dst[i] = 0;
        continue;
      }
      const U d = static_cast<U>(static_cast<U>(v) - static_cast<U>(min));
      // For 0 to 1000 with top 255, scale is 1073741; d = 500 gives 536870499 >> 22 = 127. Here d
      // and scale are at least 1, so subtracting 1 cannot wrap.
      dst[i] = d >= range ? static_cast<UCHAR>(top) : static_cast<UCHAR>(static_cast<U>(d * scale - 1) >> 22);
    }
  } else {
    // Wide ranges divide by the width of one output level, as the fixed-point factor would lose
    // too much precision or become 0.
    U step = range / t1;
    if (step == 0) step = 2;
    for (KWO_MEMINT i = 0; i < n; i++) {
      const W v = static_cast<W>(p[i]);
      if (v <= min) {
        dst[i] = 0;
        continue;
      }
      const U d = static_cast<U>(static_cast<U>(v) - static_cast<U>(min));
      if (d >= range) {
        dst[i] = static_cast<UCHAR>(top);
      } else {
        const U q = (d - 1) / step;
        // step is rounded down, so q can pass top: with range 4194559 and top 255, step is 16384
        // and d = 4194558 gives 256, which is capped at 255.
        dst[i] = q > static_cast<U>(top) ? static_cast<UCHAR>(top) : static_cast<UCHAR>(q);
      }
    }
  }
}

// Lets one kernel template serve real and complex elements; its return type also sets the
// precision F used in float_k.
template <class E> inline auto real_of(const E &e) {
  if constexpr (std::is_same_v<E, KWO_COMPLEX> || std::is_same_v<E, KWO_DCOMPLEX>) return e.r;
  else return e;
}

// Floating kernels (complex: the real part), F being the element precision.
template <class E> void float_k(const char *src, UCHAR *dst, KWO_MEMINT n, int top, int nan, const void *pmin,
                                const void *pmax, const UCHAR *) {
  using F = decltype(real_of(std::declval<E>()));
  const F min = real_of(*static_cast<const E *>(pmin)), max = real_of(*static_cast<const E *>(pmax));
  const F range = max - min;
  // Using top + 0.9999 gives every level nearly equal width while keeping values below max under
  // top + 1. For 0 to 10 with top 255, scale is about 25.59999 and 5 maps to 127.
  const F scale = static_cast<F>((top + 0.9999) / static_cast<double>(range));
  const E *p = reinterpret_cast<const E *>(src);
  for (KWO_MEMINT i = 0; i < n; i++) {
    const F v = real_of(p[i]);
    // With nan set, infinities become 0 as well as NaNs. Without it, and with finite limits,
    // positive infinity reaches the d >= range branch and becomes top.
    if (nan && !std::isfinite(static_cast<double>(v))) {
      dst[i] = 0;
      continue;
    }
    const F d = v - min;
    if (!std::isgreater(d, F(0))) dst[i] = 0;  // also a NaN (quiet test: no invalid flag)
    else if (d >= range) dst[i] = static_cast<UCHAR>(top);
    else {
      const F s = d * scale;
      // The cap comes before the integer conversion, so rounding in the product cannot yield top +
      // 1, which would wrap to 0 when top is 255.
      dst[i] = s >= static_cast<F>(top) ? static_cast<UCHAR>(top) : static_cast<UCHAR>(static_cast<int>(s));
    }
  }
}

#define BK(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(&f)
// Indexed by type code. A null entry sends KWO_BytsclArray to its error calls.
const KWO_KernelTable g_bytscl_row = {nullptr,
                                      BK(byte_k),
                                      BK(int_k<KWO_INT>),
                                      BK(int_k<KWO_LONG>),
                                      BK(float_k<float>),
                                      BK(float_k<double>),
                                      BK(float_k<KWO_COMPLEX>),
                                      nullptr,
                                      nullptr,
                                      BK(float_k<KWO_DCOMPLEX>),
                                      nullptr,
                                      nullptr,
                                      BK(int_k<KWO_UINT>),
                                      BK(int_k<KWO_ULONG>),
                                      BK(int_k<KWO_LONG64>),
                                      BK(int_k<KWO_ULONG64>)};

// One thread's share of the work. The limits and lut point into the stack frame of
// KWO_BytsclArray, so they are valid only while that call is running.
struct BytsclWork {
  BytsclK kernel;
  const char *src;
  UCHAR *dst;
  KWO_MEMINT n;
  int top;
  int nan;
  const void *pmin;
  const void *pmax;
  const UCHAR *lut;
};

KWO_LONG64 bytscl_worker(void *arg) {
  BytsclWork *w = static_cast<BytsclWork *>(arg);
  w->kernel(w->src, w->dst, w->n, w->top, w->nan, w->pmin, w->pmax, w->lut);
  return 0;
}

// True when min is not below max in the element type (complex: real parts).
bool min_not_below_max(int type, const unsigned char *mn, const unsigned char *mx) {
  // The tag's value is ignored; its type selects how the raw bytes are read. memcpy avoids any
  // demand on their alignment.
  auto ge = [&](auto tag) {
    using T = decltype(tag);
    T a, b;
    std::memcpy(&a, mn, sizeof a);
    std::memcpy(&b, mx, sizeof b);
    // Negating isless makes the answer true when either limit is NaN, so such a call ends in the
    // all-zero result instead of reaching a kernel.
    if constexpr (std::is_floating_point_v<T>) return !std::isless(a, b);  // quiet: a NaN raises no flag
    else return !(a < b);
  };
  switch (type) {
    case TYP_BYTE: return ge(UCHAR{});
    case TYP_INT: return ge(KWO_INT{});
    case TYP_LONG: return ge(KWO_LONG{});
    case TYP_FLOAT:
    case TYP_COMPLEX: return ge(float{});
    case TYP_DOUBLE:
    case TYP_DCOMPLEX: return ge(double{});
    case TYP_UINT: return ge(KWO_UINT{});
    case TYP_ULONG: return ge(KWO_ULONG{});
    case TYP_LONG64: return ge(KWO_LONG64{});
    default: return ge(KWO_ULONG64{});
  }
}

// A BYTE result shaped like var: var itself when it is a BYTE temporary array.
UCHAR *byte_result(KWO_VARIABLE *var, bool in_place, KWO_VARIABLE **res) {
  // The caller must pass in_place only for a BYTE temporary array, because this branch reads
  // value.arr and hands var back as the result.
  if (in_place) {
    *res = var;
    return reinterpret_cast<UCHAR *>(var->value.arr->data);
  }
  // New arrays are not cleared here; each path in KWO_BytsclArray fills the whole result.
  if (var->flags & VAR_ARRAY)
    return reinterpret_cast<UCHAR *>(
        KWO_MakeTempArray(TYP_BYTE, var->value.arr->n_dim, var->value.arr->dim, KWO_ARR_INI_NOP, res));
  *res = KWO_GettmpByte(0);
  return &(*res)->value.c;
}

struct BytsclKw {
  int free_required;
  // The given flags separate an explicit limit of 0 from an absent one, which is taken from the
  // data.
  int max_given;
  double max;
  int min_given;
  double min;
  KWO_LONG nan;
  KWO_LONG top;
  KWO_TPOOL_PARAMS tp;
};

KWO_KWDEF g_bytscl_kw[] = {
    {"MAX", TYP_DOUBLE, 1, 0, KWO_AR_GIVEN(BytsclKw, max_given), KWO_AR_OFF(BytsclKw, max)},
    {"MIN", TYP_DOUBLE, 1, 0, KWO_AR_GIVEN(BytsclKw, min_given), KWO_AR_OFF(BytsclKw, min)},
    {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(BytsclKw, nan)},
    {"TOP", TYP_LONG, 1, 0, nullptr, KWO_AR_OFF(BytsclKw, top)},
    KWO_AR_TPOOL_KW(BytsclKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

}  // namespace

extern "C" KWO_VARIABLE *KWO_BytsclArray(KWO_VARIABLE *var, int top, int min_present, double min, int max_present,
                                         double max, int nan, KWO_TPOOL_PARAMS *tp) {
  // With top held to 0..255, each level fits a byte and top + 1 is between 1 and 256.
  if (top > 255) top = 255;
  // A negative TOP would make the integer step a division by zero: it acts as 0.
  if (top < 0) top = 0;
  if (var->type == TYP_STRING) KWO_MessageVarError(KWO_M_NOSTRING, var, MSG_LONGJMP);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(var, &n, &data, 1);
  const int type = var->type;
  // The bound test protects the table lookup from type codes above KWO_MAX_TYPE.
  const KWO_SYSRTN_GENERIC k = type <= KWO_MAX_TYPE ? g_bytscl_row[type] : nullptr;
  if (!k) KWO_VarEnsureSimple(var);
  if (!k) KWO_MessageVarError(KWO_M_NOSTRING, var, MSG_LONGJMP);
  const KWO_MEMINT esz = KWO_TypeSizeFunc(type);
  // 16 bytes hold the widest element, a double complex, and the alignment lets kernels read the
  // limits through typed pointers.
  alignas(16) unsigned char vmin[16] = {0}, vmax[16] = {0};
  // The data are scanned when at least one limit is missing. The scan fills both, so an explicit
  // limit has to be written after it.
  if (!min_present || !max_present) {
    char *pmin, *pmax;
    KWO_VarMinMax(var, &pmin, &pmax, nan ? 1 : 0, tp);
    std::memcpy(vmin, pmin, static_cast<size_t>(esz));
    std::memcpy(vmax, pmax, static_cast<size_t>(esz));
  }
  // Limits are converted to the element type, so the comparison and scaling are done against the
  // converted value, not the original double.
  if (min_present) KWO_ConvertRun(&min, vmin, 1, TYP_DOUBLE, type, KWO_CONVERT_NORMAL);
  if (max_present) KWO_ConvertRun(&max, vmax, 1, TYP_DOUBLE, type, KWO_CONVERT_NORMAL);

  const bool temp_byte = type == TYP_BYTE && (var->flags & VAR_TEMPORARY) && (var->flags & VAR_ARRAY);
  KWO_VARIABLE *res;
  // This must come before the table and the kernels, which divide by the range. An array of equal
  // values without explicit limits ends here as all zeros.
  if (min_not_below_max(type, vmin, vmax)) {
    UCHAR *out = byte_result(var, temp_byte, &res);
    std::memset(out, 0, static_cast<size_t>(n));
    return res;
  }
  // Scaling 0..255 onto 0..255 changes nothing, so the bytes are returned or copied as they are.
  if (type == TYP_BYTE && vmin[0] == 0 && vmax[0] == 255 && top == 255) {
    if (temp_byte) return var;
    UCHAR *out = byte_result(var, false, &res);
    std::memcpy(out, data, static_cast<size_t>(n));
    return res;
  }
  UCHAR *out = byte_result(var, temp_byte, &res);
  // Filled for BYTE input alone; the other kernels receive the pointer and ignore it.
  UCHAR lut[256];
  if (type == TYP_BYTE) {
    const int bmin = vmin[0], range = vmax[0] - vmin[0];
    for (int v = 0; v < 256; v++) {
      const int i = v - bmin;
      // With limits 10 and 20 and top 255, the value 15 gives i = 5 and (5 * 256 - 1) / 10 = 127.
      // Values up to 10 give 0 and values from 20 give 255.
      lut[v] = i <= 0 ? 0 : (i >= range ? static_cast<UCHAR>(top) : static_cast<UCHAR>((i * (top + 1) - 1) / range));
    }
  }
  const BytsclK kern = reinterpret_cast<BytsclK>(k);
  const int nt = pool_threads();
  KWO_LONG64 chunk = 0;
  // A chunk of 0 selects the single call below.
  if (nt > 1 && KWO_TpoolUseThreads(n, tp)) chunk = KWO_TpoolChunkAligned(n, nt, 1);
  if (chunk > 0) {
    BytsclWork local[8];
    KWO_VARIABLE *scratch = nullptr;
    BytsclWork *w = reinterpret_cast<BytsclWork *>(
        KWO_GetScratchOnThreshold(reinterpret_cast<char *>(local), 8, nt, sizeof(BytsclWork), &scratch));
    for (int i = 0; i < nt; i++)
      w[i] = BytsclWork{kern, data + i * chunk * esz, out + i * chunk, (i == nt - 1) ? n - i * chunk : chunk,
                        top, nan,  vmin,                vmax,           lut};
    KWO_TpoolDoWork(bytscl_worker, nt, w, sizeof(BytsclWork), scratch, MSG_LONGJMP, nullptr);
  } else {
    kern(data, out, n, top, nan, vmin, vmax, lut);
  }
  return res;
}

extern "C" KWO_VARIABLE *KWO_CvtBytscl(int argc, KWO_VARIABLE *argv[], char *argk) {
  BytsclKw kw;
  std::memset(&kw, 0, sizeof kw);
  // Set before keyword processing: the TOP entry lacks KWO_KWF_ZERO, so this default stands when
  // the keyword is absent.
  kw.top = 255;
  KWO_VARIABLE *pargs[3] = {nullptr, nullptr, nullptr};
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_bytscl_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  // A positional minimum replaces one given by keyword, as it is stored after keyword processing;
  // the maximum below works the same way.
  if (np > 1 && pargs[1]) {
    kw.min = KWO_DoubleScalar(pargs[1]);
    kw.min_given = 1;
  }
  if (np > 2 && pargs[2]) {
    kw.max = KWO_DoubleScalar(pargs[2]);
    kw.max_given = 1;
  }
  return KWO_BytsclArray(pargs[0], kw.top > 255 ? 255 : kw.top, kw.min_given, kw.min, kw.max_given, kw.max,
                         kw.nan ? 1 : 0, &kw.tp);
}

void kwo_arrays_register_bytscl(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_CvtBytscl), "BYTSCL", 1, 3,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  // BYTSCL is registered as a function with one to three positional arguments: the data, then
  // optional minimum and maximum.
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}

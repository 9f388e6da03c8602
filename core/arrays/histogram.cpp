// HISTOGRAM: counts of an array's elements in equal-width bins, with the bin
// locations, the range used and the reverse-index list on request. Bin
// arithmetic is done in the element type; integer arithmetic wraps (it is
// carried out on the unsigned type of the same width so that it is defined).
#include <cmath>
#include <cstring>
#include <type_traits>

#include "arrays/arrays_int.h"

using namespace kwo_arrays;

namespace {

struct HistKw {
  int free_required;
  int binsize_given;
  double binsize;
  KWO_VARIABLE *input;
  KWO_LONG l64;
  KWO_VARIABLE *locations;
  int max_given;
  double max;
  int min_given;
  double min;
  KWO_LONG nan;
  KWO_LONG64 nbins;
  KWO_VARIABLE *omax;
  KWO_VARIABLE *omin;
  KWO_VARIABLE *reverse_indices;
  KWO_TPOOL_PARAMS tp;
  KWO_VARIABLE *locations_value;  // the bin starts, stored by the entry
};

KWO_KWDEF g_hist_kw[] = {
    {"BINSIZE", TYP_DOUBLE, 1, 0, KWO_AR_GIVEN(HistKw, binsize_given), KWO_AR_OFF(HistKw, binsize)},
    {"INPUT", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(HistKw, input)},
    {"L64", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(HistKw, l64)},
    {"LOCATIONS", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(HistKw, locations)},
    {"MAX", TYP_DOUBLE, 1, 0, KWO_AR_GIVEN(HistKw, max_given), KWO_AR_OFF(HistKw, max)},
    {"MIN", TYP_DOUBLE, 1, 0, KWO_AR_GIVEN(HistKw, min_given), KWO_AR_OFF(HistKw, min)},
    {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(HistKw, nan)},
    {"NBINS", TYP_LONG64, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(HistKw, nbins)},
    {"OMAX", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(HistKw, omax)},
    {"OMIN", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(HistKw, omin)},
    {"REVERSE_INDICES", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(HistKw, reverse_indices)},
    KWO_AR_TPOOL_KW(HistKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

[[noreturn]] void bad_bin() {
  KWO_Message(KWO_M_HISTO_BADBIN, MSG_LONGJMP);
  throw 0;  // not reached: the message long-jumps
}

// Wrapping arithmetic of the element type (integers) or plain (floating).
template <class T> struct Ar {
  static constexpr bool is_int = std::is_integral_v<T>;
  using U = std::conditional_t<is_int, std::make_unsigned_t<std::conditional_t<is_int, T, int>>, T>;
  static T add(T a, T b) {
    if constexpr (is_int) return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
    else return a + b;
  }
  static T sub(T a, T b) {
    if constexpr (is_int) return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
    else return a - b;
  }
  static T mul(T a, T b) {
    if constexpr (is_int) return static_cast<T>(static_cast<U>(static_cast<U>(a) * static_cast<U>(b)));
    else return a * b;
  }
  static T from_i64(KWO_LONG64 v) {
    if constexpr (is_int) return static_cast<T>(static_cast<U>(static_cast<uint64_t>(v)));
    else return static_cast<T>(v);
  }
  // Bin of v for min <= v <= max, or -1 when it falls at or beyond nbins.
  static KWO_LONG64 bin(T v, T min, T binsize, KWO_LONG64 nbins) {
    if constexpr (is_int) {
      const uint64_t d = static_cast<U>(static_cast<U>(v) - static_cast<U>(min));
      const uint64_t q = binsize == 1 ? d : d / static_cast<U>(binsize);
      return q < static_cast<uint64_t>(nbins) ? static_cast<KWO_LONG64>(q) : -1;
    } else {
      T q = v - min;
      if (binsize != 1) q = q / binsize;
      const double dq = std::trunc(static_cast<double>(q));
      return dq < static_cast<double>(nbins) ? static_cast<KWO_LONG64>(dq) : -1;
    }
  }
};

// min <= v <= max; for floating types a quiet test, so a NaN raises no flag.
template <class T> inline bool in_range(T v, T min, T max) {
  if constexpr (std::is_floating_point_v<T>) return std::islessequal(min, v) && std::islessequal(v, max);
  else return min <= v && v <= max;
}

template <class T> inline bool is_finite(T v) {
  if constexpr (std::is_floating_point_v<T>) return std::isfinite(v);
  else return true;
}

// Unsigned add into a counter, so that a long-running count wraps defined.
template <class I> inline void bump(I &c, uint64_t by) {
  using UI = std::make_unsigned_t<I>;
  c = static_cast<I>(static_cast<UI>(static_cast<UI>(c) + static_cast<UI>(by)));
}

// Per-thread record of a split counting pass: a slice of the data and the
// thread's private counts (256 per value for BYTE, one per bin otherwise).
struct HistWork {
  const void *start;
  KWO_MEMINT count;
  uint64_t *counts;
  const void *min, *max, *binsize;
  KWO_LONG64 nbins;
  int nan;
};

template <class T> KWO_LONG64 hist_thread_fcn(void *arg) {
  HistWork *w = static_cast<HistWork *>(arg);
  const T *p = static_cast<const T *>(w->start);
  uint64_t *c = w->counts;
  // Private counts: the caller checks for an interrupt before it adds them up.
  if constexpr (std::is_same_v<T, UCHAR>) {
    tiled(0, w->count, [&](KWO_MEMINT f, KWO_MEMINT e) {
      for (KWO_MEMINT i = f; i < e; i++) c[p[i]]++;
    });
  } else {
    const T min = *static_cast<const T *>(w->min), max = *static_cast<const T *>(w->max);
    const T binsize = *static_cast<const T *>(w->binsize);
    const KWO_LONG64 nbins = w->nbins;
    const bool nan = w->nan != 0;
    tiled(0, w->count, [&](KWO_MEMINT f, KWO_MEMINT e) {
      for (KWO_MEMINT i = f; i < e; i++) {
        const T v = p[i];
        if (nan && !is_finite(v)) continue;
        if (!in_range(v, min, max)) continue;
        const KWO_LONG64 b = Ar<T>::bin(v, min, binsize, nbins);
        if (b >= 0) c[b]++;
      }
    });
  }
  return 0;
}

using HistK = KWO_VARIABLE *(*)(KWO_VARIABLE *var, KWO_VARIABLE **result, void *min, void *max, void *binsize,
                                 KWO_LONG64 *nbins, HistKw *kw, int type);

template <class T, class I>
KWO_VARIABLE *hist_kernel(KWO_VARIABLE *var, KWO_VARIABLE **result, void *pmin, void *pmax, void *pbin,
                          KWO_LONG64 *pnbins, HistKw *kw, int type) {
  using A = Ar<T>;
  T min = *static_cast<T *>(pmin), max = *static_cast<T *>(pmax), binsize = *static_cast<T *>(pbin);
  KWO_LONG64 nbins = *pnbins;
  if (binsize < 0) bad_bin();
  if (nbins > 0) {
    if (binsize == 0) {
      if (nbins == 1) {
        binsize = A::add(A::sub(max, min), 1);
      } else {
        const T div = A::from_i64(nbins - 1);
        if (div == 0) bad_bin();
        binsize = A::sub(max, min) / div;
      }
      // A zero bin size would divide by zero while counting.
      if (!(binsize > 0)) bad_bin();
    }
    if constexpr (A::is_int) {
      if constexpr (std::is_same_v<T, UCHAR>) {
        const int64_t m = static_cast<int64_t>(min) + static_cast<int64_t>(binsize) * nbins - 1;
        max = static_cast<T>(m > 255 || m < 0 ? 255 : m);
      } else {
        max = A::sub(A::add(min, A::mul(binsize, A::from_i64(nbins))), 1);
      }
    } else {
      max = min + static_cast<T>(nbins) * binsize;
    }
  } else if (binsize != 0) {
    if constexpr (A::is_int) {
      const T q = A::sub(max, min) / binsize;
      // The quotient is taken in the element type, the count as a 64-bit
      // integer; a quotient that no 64-bit count holds has no bins.
      if constexpr (std::is_same_v<T, KWO_ULONG64>)
        nbins = q >= static_cast<KWO_ULONG64>(INT64_MAX) ? -1 : static_cast<KWO_LONG64>(q) + 1;
      else if constexpr (std::is_same_v<T, KWO_LONG64>)
        nbins = q == INT64_MAX ? -1 : static_cast<KWO_LONG64>(q) + 1;
      else
        nbins = static_cast<KWO_LONG64>(q) + 1;
    } else {
      const double q = std::trunc(static_cast<double>(A::sub(max, min) / binsize));
      // A count that no integer holds (NaN range, infinite range) has no bins.
      if (!(q >= -1.0 && q < 4.0e18)) bad_bin();
      nbins = static_cast<KWO_LONG64>(q) + 1;
    }
  }
  if (nbins <= 0 || binsize <= 0 || max < min || !(binsize == binsize)) bad_bin();
  *pnbins = nbins;

  const int itype = sizeof(I) == 8 ? TYP_LONG64 : TYP_LONG;
  // Counts added into a given histogram (INPUT) in place are never left half
  // done by a user interrupt; a new one may stop early.
  const bool fresh = !*result;
  I *h;
  if (*result) {
    if ((*result)->value.arr->n_elts < nbins) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, KWO_VarName(kw->input));
    h = reinterpret_cast<I *>((*result)->value.arr->data);
  } else {
    h = reinterpret_cast<I *>(KWO_MakeTempVector(itype, nbins, KWO_ARR_INI_ZERO, result));
  }

  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(var, &n, &data, 0);
  const T *p = reinterpret_cast<const T *>(data);
  const bool nan = kw->nan != 0;
  // The bin of element i, or -1 when it falls in none (or is NaN with NAN).
  auto bin_of = [&](KWO_MEMINT i) -> KWO_LONG64 {
    const T v = p[i];
    if ((nan && !is_finite(v)) || !in_range(v, min, max)) return -1;
    return A::bin(v, min, binsize, nbins);
  };
  // Counts of BYTE data are kept per value, others per bin.
  const KWO_LONG64 ncounts = std::is_same_v<T, UCHAR> ? 256 : nbins;
  const int nt = split_run(n, &kw->tp) ? pool_threads() : 1;
  // Private per-thread counts cost nt * ncounts 8-byte words; split only when
  // they take no more than one byte per element of the data.
  if (nt > 1 && ncounts <= n / (static_cast<KWO_MEMINT>(nt) * 8)) {
    KWO_VARIABLE *cvar;
    uint64_t *counts = reinterpret_cast<uint64_t *>(
        KWO_MakeTempVector(TYP_ULONG64, static_cast<KWO_MEMINT>(nt) * ncounts, KWO_ARR_INI_ZERO, &cvar));
    TmpGuard cg{cvar};
    HistWork local[8];
    KWO_VARIABLE *scratch = nullptr;
    HistWork *w = reinterpret_cast<HistWork *>(KWO_GetScratchOnThreshold(
        reinterpret_cast<char *>(local), 8, nt, sizeof(HistWork), &scratch));
    TmpGuard g{scratch};
    const KWO_MEMINT m = n / nt;
    for (int i = 0; i < nt; i++) {
      w[i].start = p + i * m;
      w[i].count = m;
      w[i].counts = counts + static_cast<size_t>(i) * static_cast<size_t>(ncounts);
      w[i].min = &min;
      w[i].max = &max;
      w[i].binsize = &binsize;
      w[i].nbins = nbins;
      w[i].nan = nan ? 1 : 0;
    }
    w[nt - 1].count += n - static_cast<KWO_MEMINT>(nt) * m;
    KWO_TpoolDoWork(hist_thread_fcn<T>, 0, w, sizeof(HistWork), nullptr, MSG_LONGJMP, nullptr);
    KWO_InterruptCheck();
    // Sum the private counts in thread order (integer sums: exact).
    for (int t = 1; t < nt; t++) {
      const uint64_t *src = counts + static_cast<size_t>(t) * static_cast<size_t>(ncounts);
      for (KWO_LONG64 j = 0; j < ncounts; j++) counts[static_cast<size_t>(j)] += src[j];
    }
    if constexpr (std::is_same_v<T, UCHAR>) {
      for (int v = min; v <= max; v++) {
        const KWO_LONG64 b = A::bin(static_cast<T>(v), min, binsize, nbins);
        if (b >= 0) bump(h[b], counts[static_cast<size_t>(v)]);
      }
    } else {
      for (KWO_LONG64 b = 0; b < nbins; b++) bump(h[b], counts[static_cast<size_t>(b)]);
    }
  } else if constexpr (std::is_same_v<T, UCHAR>) {
    KWO_MEMINT counts[256] = {0};
    tiled(0, n, [&](KWO_MEMINT f, KWO_MEMINT e) {
      for (KWO_MEMINT i = f; i < e; i++) counts[p[i]]++;
    });
    KWO_InterruptCheck();
    for (int v = min; v <= max; v++) {
      const KWO_LONG64 b = A::bin(static_cast<T>(v), min, binsize, nbins);
      if (b >= 0) bump(h[b], static_cast<uint64_t>(counts[v]));
    }
  } else {
    tiled(0, n, [&](KWO_MEMINT f, KWO_MEMINT e) {
      for (KWO_MEMINT i = f; i < e; i++) {
        const KWO_LONG64 b = bin_of(i);
        if (b >= 0) bump(h[b], 1);
      }
    }, fresh);
    if (fresh) KWO_InterruptCheck();
  }

  if (kw->reverse_indices) {
    uint64_t total = 0;
    for (KWO_LONG64 i = 0; i < nbins; i++) total += static_cast<uint64_t>(h[i]);
    KWO_VARIABLE *riv;
    // Filled before it replaces the variable's value: a user interrupt
    // leaves the variable as it was.
    I *ri = reinterpret_cast<I *>(
        KWO_MakeTempVector(itype, nbins + 1 + static_cast<KWO_MEMINT>(total), KWO_ARR_INI_NOP, &riv));
    KWO_LONG64 off = nbins + 1;
    for (KWO_LONG64 i = 0; i < nbins; i++) {
      ri[i] = static_cast<I>(off);
      off += static_cast<KWO_LONG64>(h[i]);
    }
    tiled(0, n, [&](KWO_MEMINT f, KWO_MEMINT e) {
      for (KWO_MEMINT i = f; i < e; i++) {
        const KWO_LONG64 b = bin_of(i);
        if (b >= 0) ri[static_cast<KWO_LONG64>(ri[b]++)] = static_cast<I>(i);
      }
    });
    KWO_InterruptCheck();
    std::memmove(ri + 1, ri, static_cast<size_t>(nbins) * sizeof(I));
    ri[0] = static_cast<I>(nbins + 1);
    KWO_VarCopy(riv, kw->reverse_indices);
  }

  // Stored by the entry once the counts are taken: LOCATIONS may name the
  // data's own variable or INPUT's.
  if (kw->locations) {
    KWO_VARIABLE *loc;
    T *l = reinterpret_cast<T *>(KWO_MakeTempVector(type, nbins, KWO_ARR_INI_NOP, &loc));
    for (KWO_LONG64 i = 0; i < nbins; i++) {
      if constexpr (A::is_int) l[i] = A::add(min, A::mul(A::from_i64(i), binsize));
      else l[i] = min + static_cast<T>(i) * binsize;
    }
    kw->locations_value = loc;
  }
  return *result;
}

#define HK(T, I) reinterpret_cast<KWO_SYSRTN_GENERIC>(&hist_kernel<T, I>)
#define HIST_ROW(I)                                                                                           \
  {nullptr,   HK(UCHAR, I), HK(KWO_INT, I), HK(KWO_LONG, I), HK(float, I),        HK(double, I),              \
   nullptr,   nullptr,      nullptr,        nullptr,         nullptr,             nullptr,                    \
   HK(KWO_UINT, I), HK(KWO_ULONG, I), HK(KWO_LONG64, I), HK(KWO_ULONG64, I)}

const KWO_KernelTable g_hist_rows[2] = {HIST_ROW(KWO_LONG), HIST_ROW(KWO_LONG64)};

}  // namespace

extern "C" KWO_VARIABLE *KWO_histogram(int argc, KWO_VARIABLE *argv[], char *argk) {
  HistKw kw;
  std::memset(&kw, 0, sizeof kw);
  kw.binsize = 1.0;
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_hist_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *a = pargs[0];
  if (!(a->flags & VAR_ARRAY)) KWO_Message(KWO_M_NOTARRAY, MSG_LONGJMP, KWO_VarName(a));
  KWO_VarEnsureSimple(a);
  const int type = a->type;
  if (type == TYP_STRING) KWO_MessageVarError(KWO_M_NOSTRING, a, MSG_LONGJMP);
  if (type == TYP_COMPLEX || type == TYP_DCOMPLEX) KWO_MessageVarError(KWO_M_NOCOMPLEX, a, MSG_LONGJMP);
  if (a->value.arr->n_elts >= (static_cast<KWO_MEMINT>(1) << 31)) kw.l64 = 1;

  // Minimum and maximum in the element type (16 bytes hold any simple type).
  alignas(16) unsigned char vmin[16] = {0}, vmax[16] = {0}, vbin[16] = {0};
  const KWO_MEMINT esz = KWO_TypeSizeFunc(type);
  if (!kw.min_given || !kw.max_given) {
    if (type == TYP_BYTE) {
      vmin[0] = 0;
      vmax[0] = 255;
    } else {
      char *pmin, *pmax;
      KWO_VarMinMax(a, &pmin, &pmax, kw.nan ? 1 : 0, nullptr);
      std::memcpy(vmin, pmin, static_cast<size_t>(esz));
      std::memcpy(vmax, pmax, static_cast<size_t>(esz));
    }
  }
  if (kw.min_given) KWO_ConvertRun(&kw.min, vmin, 1, TYP_DOUBLE, type, KWO_CONVERT_NORMAL);
  if (kw.max_given) KWO_ConvertRun(&kw.max, vmax, 1, TYP_DOUBLE, type, KWO_CONVERT_NORMAL);

  const int itype = kw.l64 ? TYP_LONG64 : TYP_LONG;
  KWO_VARIABLE *result = nullptr;
  KWO_VARIABLE *input_named = nullptr;  // INPUT of the histogram's type, updated in place
  TmpGuard rguard;
  if (kw.input) {
    if (kw.reverse_indices) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
    if (!(kw.input->flags & VAR_ARRAY)) KWO_Message(KWO_M_NOTARRAY, MSG_LONGJMP, KWO_VarName(kw.input));
    KWO_VARIABLE *c = KWO_VarTypeConvert(kw.input, itype);
    if (c == kw.input) input_named = kw.input;
    else rguard.v = c;
    result = c;
  }
  // Counts added into the data's own variable (INPUT=x with x the array) are
  // counted from a copy of the data as they were.
  TmpGuard aguard;
  if (input_named == a) {
    KWO_VARIABLE *copy;
    char *d = KWO_VarMakeTempFromTemplate(a, type, nullptr, &copy, 0);
    std::memcpy(d, a->value.arr->data, static_cast<size_t>(a->value.arr->arr_len));
    aguard.v = copy;
    a = copy;
  }
  if (kw.nbins < 0) KWO_Message(KWO_M_HISTO_BADBIN, MSG_LONGJMP);
  if (kw.nbins > 0 && kw.binsize_given && kw.max_given) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (kw.nbins > 0 && !kw.binsize_given) kw.binsize = 0.0;
  KWO_ConvertRun(&kw.binsize, vbin, 1, TYP_DOUBLE, type, KWO_CONVERT_NORMAL);

  const KWO_SYSRTN_GENERIC k = g_hist_rows[kw.l64 ? 1 : 0][type];
  if (!k) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected type in HISTOGRAM");
  // The kernel works on copies so that OMIN and OMAX get the values before adjustment.
  alignas(16) unsigned char kmin[16], kmax[16];
  std::memcpy(kmin, vmin, sizeof kmin);
  std::memcpy(kmax, vmax, sizeof kmax);
  KWO_LONG64 nbins = kw.nbins;
  KWO_VARIABLE *res_var = input_named ? nullptr : result;
  if (input_named) res_var = input_named;
  reinterpret_cast<HistK>(k)(a, &res_var, kmin, kmax, vbin, &nbins, &kw, type);
  if (!result) rguard.v = res_var;

  // INPUT holds the sums; the caller receives a temporary copy of them, taken
  // before the outputs are stored, as one of them may name INPUT itself.
  KWO_VARIABLE *copy = nullptr;
  if (input_named) {
    char *d = KWO_VarMakeTempFromTemplate(input_named, itype, nullptr, &copy, 0);
    std::memcpy(d, input_named->value.arr->data, static_cast<size_t>(input_named->value.arr->arr_len));
  }
  TmpGuard cguard{copy};
  if (kw.locations_value) KWO_VarCopy(kw.locations_value, kw.locations);
  if (kw.omin) KWO_StoreScalarFromPtr(kw.omin, type, vmin);
  if (kw.omax) KWO_StoreScalarFromPtr(kw.omax, type, vmax);

  cguard.v = nullptr;
  if (copy) return copy;
  rguard.v = nullptr;
  return res_var;
}

void kwo_arrays_register_histogram(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_histogram), "HISTOGRAM", 1, 1,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}

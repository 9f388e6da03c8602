// MAX and MIN, and the one-pass search for the minimum and maximum element
// that other routines reach through KWO_VarMinMax.
#include <cfenv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "arrays/arrays_int.h"

using namespace kwo_arrays;

namespace {

using SearchK = void (*)(const char *first, KWO_MEMINT n, KWO_MEMINT stride, int nan, int absf, const char **pmin,
                         const char **pmax);

// Per-thread record of a split search.
struct MinMaxWork {
  SearchK kernel;
  const char *start;
  KWO_MEMINT count;
  KWO_MEMINT stride;
  int nan;
  int absf;
  const char *min;
  const char *max;
};

using MergeK = void (*)(MinMaxWork *w, int nt, int nan, int absf, const char **pmin, const char **pmax);

// Comparison traits per element type: key() gives what is compared, start_ok()
// whether an element may start the search, use() whether it takes part.
template <class T> struct UIntOrd {
  using K = T;
  static K key(const T &x, int) { return x; }
  static bool start_ok(const T &, int, int) { return true; }
  static bool use(const T &, int, int) { return true; }
  static bool less(const K &a, const K &b) { return a < b; }
};

template <class T> struct SIntOrd {
  // Magnitudes are exact in unsigned 64 bits, the most negative value included.
  struct K {
    T v;
    uint64_t mag;
    int absf;
  };
  static K key(const T &x, int absf) {
    uint64_t m = x < 0 ? uint64_t(0) - static_cast<uint64_t>(static_cast<int64_t>(x)) : static_cast<uint64_t>(x);
    return K{x, m, absf};
  }
  static bool start_ok(const T &, int, int) { return true; }
  static bool use(const T &, int, int) { return true; }
  static bool less(const K &a, const K &b) { return a.absf ? a.mag < b.mag : a.v < b.v; }
};

template <class T> struct RealOrd {
  using K = T;
  static K key(const T &x, int absf) { return absf ? std::fabs(x) : x; }
  static bool start_ok(const T &x, int nan, int) { return nan ? std::isfinite(x) : !std::isnan(x); }
  static bool use(const T &x, int nan, int) { return !nan || std::isfinite(x); }
  // Quiet comparison: a NaN operand answers false without raising the invalid flag.
  static bool less(const K &a, const K &b) { return std::isless(a, b); }
};

template <class T> struct CplxOrd {
  using F = decltype(T{}.r);
  using K = F;
  static K key(const T &z, int absf) {
    if (!absf) return z.r;
    if constexpr (sizeof(F) == 4) {
      return static_cast<float>(std::sqrt(static_cast<double>(z.r) * z.r + static_cast<double>(z.i) * z.i));
    } else {
      return KWO_DComplexAbs(z);
    }
  }
  static bool fin(const T &z, int absf) { return absf ? (std::isfinite(z.r) && std::isfinite(z.i)) : std::isfinite(z.r); }
  static bool start_ok(const T &z, int nan, int absf) { return nan ? fin(z, absf) : !std::isnan(z.r); }
  static bool use(const T &z, int nan, int absf) { return !nan || fin(z, absf); }
  static bool less(const K &a, const K &b) { return std::isless(a, b); }
};

struct StrOrd {
  using K = const KWO_STRING *;
  static K key(const KWO_STRING &s, int) { return &s; }
  static bool start_ok(const KWO_STRING &, int, int) { return true; }
  static bool use(const KWO_STRING &, int, int) { return true; }
  static bool less(const K &a, const K &b) { return KWO_StrCmp(a, b) < 0; }
};

// Contiguous FLOAT and DOUBLE without ABS or NAN: blocks of elements are
// reduced branch-free (the compiler vectorises the two reductions; a NaN
// never wins either comparison, as in the element loop), and only a block
// that improves on the running extreme is scanned for the first element
// holding it. The answers are those of the element loop, ties included. The
// vector comparisons raise the invalid flag on NaN where the element loop
// compares quietly, so a flag this search raised is cleared again.
template <class T>
void search_real_blocks(const T *p, KWO_MEMINT i, KWO_MEMINT n, KWO_MEMINT &imin, KWO_MEMINT &imax) {
  constexpr KWO_MEMINT kBlock = 2048;
  const bool invalid_before = std::fetestexcept(FE_INVALID) != 0;
  T kmin = p[imin], kmax = p[imax];
  while (i < n) {
    if (i % KWO_INTERRUPT_BLOCK < kBlock && KWO_InterruptPending()) break;
    const KWO_MEMINT end = n - i < kBlock ? n : i + kBlock;
    T bmin = p[i], bmax = p[i];
    if (bmin != bmin) bmin = bmax = kmin;  // a NaN cannot seed the block
    for (KWO_MEMINT j = i; j < end; j++) {
      const T x = p[j];
      bmin = x < bmin ? x : bmin;
      bmax = x > bmax ? x : bmax;
    }
    if (bmin < kmin) {
      for (KWO_MEMINT j = i; j < end; j++)
        if (p[j] == bmin) {
          imin = j;
          break;
        }
      kmin = bmin;
    }
    if (bmax > kmax) {
      for (KWO_MEMINT j = i; j < end; j++)
        if (p[j] == bmax) {
          imax = j;
          break;
        }
      kmax = bmax;
    }
    i = end;
  }
  if (!invalid_before) std::feclearexcept(FE_INVALID);
}

template <class T, class O>
void search(const char *first, KWO_MEMINT n, KWO_MEMINT stride, int nan, int absf, const char **pmin,
            const char **pmax) {
  const T *p = reinterpret_cast<const T *>(first);
  KWO_MEMINT i = 0;
  while (i < n && !O::start_ok(p[i * stride], nan, absf)) i++;
  if (i >= n) {  // nothing usable: both are the first element
    *pmin = *pmax = first;
    return;
  }
  KWO_MEMINT imin = i, imax = i;
  if constexpr (std::is_floating_point_v<T>) {
    if (stride == 1 && !nan && !absf) {
      search_real_blocks<T>(p, i + 1, n, imin, imax);
      *pmin = reinterpret_cast<const char *>(p + imin);
      *pmax = reinterpret_cast<const char *>(p + imax);
      return;
    }
  }
  auto kmin = O::key(p[i * stride], absf), kmax = kmin;
  tiled(i + 1, n, [&](KWO_MEMINT b, KWO_MEMINT e) {
    for (KWO_MEMINT j = b; j < e; j++) {
      const T &x = p[j * stride];
      if (!O::use(x, nan, absf)) continue;
      auto k = O::key(x, absf);
      if (O::less(k, kmin)) {
        kmin = k;
        imin = j;
      } else if (O::less(kmax, k)) {
        kmax = k;
        imax = j;
      }
    }
  });
  *pmin = reinterpret_cast<const char *>(p + imin * stride);
  *pmax = reinterpret_cast<const char *>(p + imax * stride);
}

// Combines the records' results in order; ties keep the earlier record, so
// the answer is the element the unsplit search finds.
template <class T, class O>
void merge(MinMaxWork *w, int nt, int nan, int absf, const char **pmin, const char **pmax) {
  auto val = [](const char *e) -> const T & { return *reinterpret_cast<const T *>(e); };
  for (int is_min = 1; is_min >= 0; is_min--) {
    auto elt = [&](int i) { return is_min ? w[i].min : w[i].max; };
    int s = 0;
    while (s < nt && !O::start_ok(val(elt(s)), nan, absf)) s++;
    const char *best = elt(s < nt ? s : 0);
    for (int i = s + 1; i < nt; i++) {
      const char *x = elt(i);
      if (!O::use(val(x), nan, absf)) continue;
      auto kx = O::key(val(x), absf), kb = O::key(val(best), absf);
      if (is_min ? O::less(kx, kb) : O::less(kb, kx)) best = x;
    }
    *(is_min ? pmin : pmax) = best;
  }
}

#define KWO_MM_ROW(FN)                                                                                            \
  {nullptr,                                                                                                      \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<UCHAR, UIntOrd<UCHAR>>),                                              \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_INT, SIntOrd<KWO_INT>>),                                          \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_LONG, SIntOrd<KWO_LONG>>),                                        \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<float, RealOrd<float>>),                                              \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<double, RealOrd<double>>),                                            \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_COMPLEX, CplxOrd<KWO_COMPLEX>>),                                  \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_STRING, StrOrd>),                                                 \
   nullptr,                                                                                                       \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_DCOMPLEX, CplxOrd<KWO_DCOMPLEX>>),                                \
   nullptr,                                                                                                       \
   nullptr,                                                                                                       \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_UINT, UIntOrd<KWO_UINT>>),                                        \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_ULONG, UIntOrd<KWO_ULONG>>),                                      \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_LONG64, SIntOrd<KWO_LONG64>>),                                    \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_ULONG64, UIntOrd<KWO_ULONG64>>)}

// Search row, then the merge row of per-thread results.
const KWO_KernelTable g_minmax_rows[2] = {KWO_MM_ROW(search), KWO_MM_ROW(merge)};

KWO_LONG64 minmax_thread_fcn(void *arg) {
  MinMaxWork *w = static_cast<MinMaxWork *>(arg);
  w->kernel(w->start, w->count, w->stride, w->nan, w->absf, &w->min, &w->max);
  return 0;
}

// Finds the addresses of the minimum and maximum of n elements `stride` apart.
void minmax_run(const char *data, int type, KWO_MEMINT n, KWO_MEMINT stride, const char **pmin, const char **pmax,
                int nan, int absf, KWO_TPOOL_PARAMS *tp) {
  SearchK k = reinterpret_cast<SearchK>(g_minmax_rows[0][type]);
  // The search stops early at a user interrupt, which then ends the routine.
  if (!split_run(n, tp)) {
    k(data, n, stride, nan, absf, pmin, pmax);
    KWO_InterruptCheck();
    return;
  }
  const int nt = pool_threads();
  MinMaxWork local[8];
  KWO_VARIABLE *scratch = nullptr;
  MinMaxWork *w = reinterpret_cast<MinMaxWork *>(
      KWO_GetScratchOnThreshold(reinterpret_cast<char *>(local), 8, nt, sizeof(MinMaxWork), &scratch));
  TmpGuard g{scratch};
  const KWO_MEMINT m = n / nt, esz = KWO_TypeSizeFunc(type);
  for (int i = 0; i < nt; i++) {
    w[i] = MinMaxWork{k, data + i * m * stride * esz, m, stride, nan, absf, nullptr, nullptr};
  }
  w[nt - 1].count += n - static_cast<KWO_MEMINT>(nt) * m;
  KWO_TpoolDoWork(minmax_thread_fcn, 0, w, sizeof(MinMaxWork), nullptr, MSG_LONGJMP, nullptr);
  KWO_InterruptCheck();
  reinterpret_cast<MergeK>(g_minmax_rows[1][type])(w, nt, nan, absf, pmin, pmax);
}

// Type checks shared by the search users.
void refuse_unsearchable(KWO_VARIABLE *a) {
  if ((a->flags & VAR_FILE) || a->type == TYP_STRUCT || a->type == TYP_POINTER || a->type == TYP_OBJREF)
    KWO_VarEnsureSimple(a);
}

// A scalar temporary holding a copy of one element (strings get their own text).
KWO_VARIABLE *element_tmp(int type, const char *elt) {
  KWO_VARIABLE *t = KWO_Gettmp();
  t->type = static_cast<UCHAR>(type);
  std::memcpy(&t->value, elt, KWO_TypeSizeFunc(type));
  if (type == TYP_STRING) {
    KWO_StrDup(&t->value.str, 1);
    if (t->value.str.stype & KWO_STRING_DYNAMIC) t->flags |= VAR_DYNAMIC;
  }
  return t;
}

void set_sysv_c(KWO_MEMINT sub) {
  static KWO_SYSVAR *rec = nullptr;
  if (!rec) rec = KWO_SysvarLookupStr("!C");
  if (rec && rec->data) *static_cast<KWO_LONG *>(rec->data) = static_cast<KWO_LONG>(static_cast<uint64_t>(sub));
}

// vals/subs: targets ordered (maximum, minimum); which: 0 MAX, 1 MIN.
void maxmin_driver(KWO_VARIABLE *a, KWO_VARIABLE *vals[2], KWO_VARIABLE *subs[2], int which, int dimension, int nan,
                   int absf, KWO_TPOOL_PARAMS *tp) {
  const int nd = (a->flags & VAR_ARRAY) ? a->value.arr->n_dim : 0;
  refuse_unsearchable(a);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(a, &n, &data, 1);
  const int type = a->type;
  const KWO_MEMINT esz = KWO_TypeSizeFunc(type);
  if (dimension == 0 || (dimension == 1 && nd <= 1)) {
    const char *ext[2];  // (maximum, minimum)
    minmax_run(data, type, n, 1, &ext[1], &ext[0], nan, absf, tp);
    // Both values are copied out before any target is stored into: a target
    // may be the array itself (MAX(a, MIN=a)), whose data the store frees.
    KWO_VARIABLE *vt[2] = {nullptr, nullptr};
    for (int j = 1; j >= 0; j--)
      if (vals[j]) vt[j] = element_tmp(type, ext[j]);
    for (int j = 1; j >= 0; j--) {  // the minimum first
      if (vt[j]) KWO_VarCopy(vt[j], vals[j]);
      KWO_MEMINT sub = (ext[j] - data) / esz;
      if (subs[j]) KWO_StoreScalarMEMINT(subs[j], sub);
      else if ((which == 0 && j == 0) || (which == 1 && j == 1)) set_sysv_c(sub);
    }
    return;
  }
  if (dimension < 1 || dimension > nd) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "DIMENSION");
  DimRuns dr;
  dr.init(a->value.arr, dimension - 1);
  KWO_VARIABLE *vt[2] = {nullptr, nullptr}, *st[2] = {nullptr, nullptr};
  char *vd[2] = {nullptr, nullptr}, *sd[2] = {nullptr, nullptr};
  for (int j = 0; j < 2; j++) {
    if (vals[j]) vd[j] = KWO_MakeTempArray(type, dr.n_out, dr.out_dims, KWO_ARR_INI_NOP, &vt[j]);
    if (subs[j]) sd[j] = KWO_MakeTempArray(TYP_LONG64, dr.n_out, dr.out_dims, KWO_ARR_INI_NOP, &st[j]);
  }
  for (KWO_MEMINT r = 0; r < dr.runs; r++) {
    const char *ext[2];
    minmax_run(data + dr.start(r) * esz, type, dr.len, dr.inner, &ext[1], &ext[0], nan, absf, tp);
    for (int j = 0; j < 2; j++) {
      if (vd[j]) std::memcpy(vd[j] + r * esz, ext[j], esz);
      if (sd[j]) reinterpret_cast<KWO_LONG64 *>(sd[j])[r] = (ext[j] - data) / esz;
    }
  }
  for (int j = 0; j < 2; j++) {
    if (vt[j] && type == TYP_STRING) {
      // The copied descriptors still point at the argument's texts.
      KWO_StrDup(reinterpret_cast<KWO_STRING *>(vd[j]), dr.runs);
      vt[j]->flags |= VAR_DYNAMIC;
    }
  }
  for (int j = 0; j < 2; j++) {
    if (vt[j]) KWO_VarCopy(vt[j], vals[j]);
    if (st[j]) KWO_VarCopy(st[j], subs[j]);
  }
}

// Keyword record of MAX (MIN has the same layout with MAX and SUBSCRIPT_MAX).
struct MaxMinKw {
  int free_required;
  KWO_LONG absf;
  KWO_LONG dimension;
  KWO_VARIABLE *other;
  KWO_LONG nan;
  KWO_VARIABLE *other_sub;
  KWO_TPOOL_PARAMS tp;
};

KWO_KWDEF g_max_kw[] = {
    {"ABSOLUTE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(MaxMinKw, absf)},
    {"DIMENSION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(MaxMinKw, dimension)},
    {"MIN", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(MaxMinKw, other)},
    {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(MaxMinKw, nan)},
    {"SUBSCRIPT_MIN", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(MaxMinKw, other_sub)},
    KWO_AR_TPOOL_KW(MaxMinKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_KWDEF g_min_kw[] = {
    {"ABSOLUTE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(MaxMinKw, absf)},
    {"DIMENSION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(MaxMinKw, dimension)},
    {"MAX", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(MaxMinKw, other)},
    {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(MaxMinKw, nan)},
    {"SUBSCRIPT_MAX", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(MaxMinKw, other_sub)},
    KWO_AR_TPOOL_KW(MaxMinKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *maxmin_entry(int argc, KWO_VARIABLE *argv[], char *argk, int which) {
  MaxMinKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  int np = KWO_KWProcessByOffset(argc, argv, argk, which ? g_min_kw : g_max_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *result = KWO_Gettmp();
  KWO_VARIABLE *sub = np == 2 ? pargs[1] : nullptr;
  KWO_VARIABLE *vals[2], *subs[2];
  if (which == 0) {
    vals[0] = result, vals[1] = kw.other;
    subs[0] = sub, subs[1] = kw.other_sub;
  } else {
    vals[0] = kw.other, vals[1] = result;
    subs[0] = kw.other_sub, subs[1] = sub;
  }
  maxmin_driver(pargs[0], vals, subs, which, kw.dimension, kw.nan != 0, kw.absf != 0, &kw.tp);
  return result;
}

KWO_VARIABLE *max_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return maxmin_entry(argc, argv, argk, 0); }
KWO_VARIABLE *min_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return maxmin_entry(argc, argv, argk, 1); }

}  // namespace

extern "C" void KWO_VarMinMax(KWO_VARIABLE *var, char **min_elt, char **max_elt, int nan, KWO_TPOOL_PARAMS *tp) {
  refuse_unsearchable(var);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(var, &n, &data, 1);
  if (var->type == TYP_UNDEFINED || !g_minmax_rows[0][var->type]) KWO_VarEnsureSimple(var);
  const char *mn, *mx;
  minmax_run(data, var->type, n, 1, &mn, &mx, nan, 0, tp);
  *min_elt = const_cast<char *>(mn);
  *max_elt = const_cast<char *>(mx);
}

void kwo_arrays_register_minmax(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(max_rtn), "MAX", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN,
       0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(min_rtn), "MIN", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN,
       0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}

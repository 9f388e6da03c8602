// SORT and KWO_SortIndices: the subscripts of a value's elements in ascending
// order. Only the index vector is permuted; NaNs are moved to the end first.
// Numeric types without a compare function use typed comparisons and split
// the sort over the thread pool. The general path is a bounded merge sort, so
// an inconsistent user comparison can give an odd order but never reads or
// writes outside the vector.
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "arrays/arrays_int.h"

using namespace kwo_arrays;

namespace {

// State of one sort call (a compare function may itself sort).
struct SortState {
  const char *data;
  int type;
  KWO_MEMINT esz;
  int stable;
  KWO_CALL_RECORD call;
};

template <class T> inline int three_way(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Per-type three-way comparison of elements ia and ib (NaNs never reach these).
template <class T> int cmp_plain(const SortState &s, KWO_MEMINT ia, KWO_MEMINT ib) {
  const T *p = reinterpret_cast<const T *>(s.data);
  return three_way(p[ia], p[ib]);
}
int cmp_complex(const SortState &s, KWO_MEMINT ia, KWO_MEMINT ib) {
  const KWO_COMPLEX *p = reinterpret_cast<const KWO_COMPLEX *>(s.data);
  float a = p[ia].r * p[ia].r + p[ia].i * p[ia].i, b = p[ib].r * p[ib].r + p[ib].i * p[ib].i;
  return three_way(a, b);
}
int cmp_dcomplex(const SortState &s, KWO_MEMINT ia, KWO_MEMINT ib) {
  const KWO_DCOMPLEX *p = reinterpret_cast<const KWO_DCOMPLEX *>(s.data);
  double a = p[ia].r * p[ia].r + p[ia].i * p[ia].i, b = p[ib].r * p[ib].r + p[ib].i * p[ib].i;
  return three_way(a, b);
}
int cmp_string(const SortState &s, KWO_MEMINT ia, KWO_MEMINT ib) {
  const KWO_STRING *p = reinterpret_cast<const KWO_STRING *>(s.data);
  int c = KWO_StrCmp(&p[ia], &p[ib]);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Argument cell of the compare function for element i.
KWO_VARIABLE *element_arg(const SortState &s, KWO_MEMINT i) {
  const char *e = s.data + i * s.esz;
  if (s.type == TYP_STRING) {
    const KWO_STRING *str = reinterpret_cast<const KWO_STRING *>(e);
    std::string text(str->slen ? str->s : "", static_cast<size_t>(str->slen));
    return KWO_StrToSTRING(text.c_str());
  }
  KWO_VARIABLE *v = KWO_Gettmp();
  v->type = static_cast<UCHAR>(s.type);
  std::memcpy(&v->value, e, static_cast<size_t>(s.esz));
  // The cell holds its own reference: freeing it must not release the object.
  if (s.type == TYP_OBJREF) KWO_HeapIncrRefCount(reinterpret_cast<const KWO_HVID *>(e), 1);
  return v;
}

struct ArgCells {
  KWO_VARIABLE *v[2] = {nullptr, nullptr};
  KWO_VARIABLE *res = nullptr;
  ~ArgCells() {
    for (KWO_VARIABLE *x : v)
      if (x && (x->flags & VAR_TEMPORARY)) KWO_Deltmp(x);
    if (res && (res->flags & VAR_TEMPORARY)) KWO_Deltmp(res);
  }
};

int cmp_user(SortState &s, KWO_MEMINT ia, KWO_MEMINT ib) {
  ArgCells cells;
  if (s.type == TYP_POINTER) {
    const KWO_HVID *p = reinterpret_cast<const KWO_HVID *>(s.data);
    KWO_HEAPVAR *ha = p[ia] ? KWO_HeapVarHashFind(p[ia]) : nullptr;
    KWO_HEAPVAR *hb = p[ib] ? KWO_HeapVarHashFind(p[ib]) : nullptr;
    if (!ha || !hb) {
      if (ha) return -1;  // invalid pointers sort after valid ones
      if (hb) return 1;
      return 0;
    }
    cells.v[0] = KWO_Gettmp();
    KWO_VarCopy(&ha->value, cells.v[0]);
    cells.v[1] = KWO_Gettmp();
    KWO_VarCopy(&hb->value, cells.v[1]);
  } else {
    cells.v[0] = element_arg(s, ia);
    cells.v[1] = element_arg(s, ib);
  }
  KWO_VARIABLE *argv[2] = {cells.v[0], cells.v[1]};
  KWO_CALL_RECORD rec = s.call;
  rec.argv = argv;
  rec.result = nullptr;
  KWO_InterpCallFromSysproc(&rec);
  s.call.routine = rec.routine;  // keep what the first call resolved
  cells.res = rec.result;
  if (!cells.res) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "compare function returned no result");
  KWO_LONG r = KWO_LongScalar(cells.res);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int compare(SortState &s, KWO_MEMINT ia, KWO_MEMINT ib) {
  int c;
  if (s.call.name) {
    c = cmp_user(s, ia, ib);
  } else {
    switch (s.type) {
      case TYP_BYTE: c = cmp_plain<UCHAR>(s, ia, ib); break;
      case TYP_INT: c = cmp_plain<KWO_INT>(s, ia, ib); break;
      case TYP_LONG: c = cmp_plain<KWO_LONG>(s, ia, ib); break;
      case TYP_FLOAT: c = cmp_plain<float>(s, ia, ib); break;
      case TYP_DOUBLE: c = cmp_plain<double>(s, ia, ib); break;
      case TYP_COMPLEX: c = cmp_complex(s, ia, ib); break;
      case TYP_DCOMPLEX: c = cmp_dcomplex(s, ia, ib); break;
      case TYP_STRING: c = cmp_string(s, ia, ib); break;
      case TYP_UINT: c = cmp_plain<KWO_UINT>(s, ia, ib); break;
      case TYP_LONG64: c = cmp_plain<KWO_LONG64>(s, ia, ib); break;
      case TYP_ULONG64: c = cmp_plain<KWO_ULONG64>(s, ia, ib); break;
      default: c = cmp_plain<KWO_ULONG>(s, ia, ib); break;  // ULONG, POINTER, OBJREF
    }
  }
  if (c == 0 && s.stable) return ia <= ib ? -1 : 1;
  return c;
}

// Bottom-up merge sort of idx[0..n): every access is bounded by the run
// limits, whatever the comparison answers. A user interrupt ends it between
// blocks of comparisons.
template <class I> void merge_sort(SortState &s, I *idx, KWO_MEMINT n) {
  std::vector<I> buf(static_cast<size_t>(n));
  I *src = idx, *dst = buf.data();
  KWO_MEMINT poll = KWO_INTERRUPT_BLOCK;
  for (KWO_MEMINT width = 1; width < n; width *= 2) {
    for (KWO_MEMINT lo = 0; lo < n; lo += 2 * width) {
      KWO_MEMINT mid = lo + width < n ? lo + width : n;
      KWO_MEMINT hi = lo + 2 * width < n ? lo + 2 * width : n;
      KWO_MEMINT a = lo, b = mid, o = lo;
      while (a < mid && b < hi) {
        if (--poll == 0) {
          KWO_InterruptCheck();
          poll = KWO_INTERRUPT_BLOCK;
        }
        dst[o++] = (compare(s, src[b], src[a]) < 0) ? src[b++] : src[a++];
      }
      while (a < mid) dst[o++] = src[a++];
      while (b < hi) dst[o++] = src[b++];
    }
    std::swap(src, dst);
  }
  if (src != idx) std::memcpy(idx, src, static_cast<size_t>(n) * sizeof(I));
}

bool is_nan(const SortState &s, KWO_MEMINT i) {
  switch (s.type) {
    case TYP_FLOAT: return std::isnan(reinterpret_cast<const float *>(s.data)[i]);
    case TYP_DOUBLE: return std::isnan(reinterpret_cast<const double *>(s.data)[i]);
    case TYP_COMPLEX: {
      const KWO_COMPLEX &z = reinterpret_cast<const KWO_COMPLEX *>(s.data)[i];
      return std::isnan(z.r) || std::isnan(z.i);
    }
    case TYP_DCOMPLEX: {
      const KWO_DCOMPLEX &z = reinterpret_cast<const KWO_DCOMPLEX *>(s.data)[i];
      return std::isnan(z.r) || std::isnan(z.i);
    }
    default: return false;
  }
}

// Typed path for the numeric types without a compare function: (key, index)
// pairs are sorted by a stable merge sort whose comparison is a plain typed
// one, consistent because NaNs are already out of the range. A stable sort
// is unique, so splitting it over the thread pool gives the same order as
// the single-threaded general path: ties keep their order in the range
// (STABLE orders them by subscript).
template <class K, class I> struct KeyIdx {
  K k;
  I i;
};

template <bool Stable> struct PairLess {
  template <class P> bool operator()(const P &a, const P &b) const {
    if (a.k < b.k) return true;
    if (Stable) return !(b.k < a.k) && a.i < b.i;
    return false;
  }
};

// Stable merge of a[0..na) and b[0..nb) into out: b goes first only when it
// is strictly smaller. Answers false when a user interrupt stopped it (it
// polls between blocks of outputs; it also runs on pool threads).
template <class P, class L> bool merge_runs(const P *a, KWO_MEMINT na, const P *b, KWO_MEMINT nb, P *out, L less) {
  while (na > 0 && nb > 0) {
    for (KWO_MEMINT block = KWO_INTERRUPT_BLOCK; block > 0 && na > 0 && nb > 0; block--) {
      if (less(*b, *a)) {
        *out++ = *b++;
        nb--;
      } else {
        *out++ = *a++;
        na--;
      }
    }
    if (KWO_InterruptPending()) return false;
  }
  while (na-- > 0) *out++ = *a++;
  while (nb-- > 0) *out++ = *b++;
  return true;
}

// Stable sort of a[0..n) using buf[0..n); the result is left in a. Answers
// false when a user interrupt stopped it.
template <class P, class L> bool chunk_sort(P *a, P *buf, KWO_MEMINT n, L less) {
  const KWO_MEMINT run = 32;
  for (KWO_MEMINT lo = 0; lo < n; lo += run) {
    if (lo % KWO_INTERRUPT_BLOCK == 0 && KWO_InterruptPending()) return false;
    KWO_MEMINT hi = lo + run < n ? lo + run : n;
    for (KWO_MEMINT i = lo + 1; i < hi; i++) {
      P x = a[i];
      KWO_MEMINT j = i;
      while (j > lo && less(x, a[j - 1])) {
        a[j] = a[j - 1];
        j--;
      }
      a[j] = x;
    }
  }
  P *src = a, *dst = buf;
  for (KWO_MEMINT width = run; width < n; width *= 2) {
    for (KWO_MEMINT lo = 0; lo < n; lo += 2 * width) {
      KWO_MEMINT mid = lo + width < n ? lo + width : n;
      KWO_MEMINT hi = lo + 2 * width < n ? lo + 2 * width : n;
      if (!merge_runs(src + lo, mid - lo, src + mid, hi - mid, dst + lo, less)) return false;
    }
    std::swap(src, dst);
  }
  if (src != a) std::memcpy(static_cast<void *>(a), src, static_cast<size_t>(n) * sizeof(P));
  return true;
}

// Number of elements of a among the first k outputs of merge_runs(a, b).
template <class P, class L> KWO_MEMINT merge_split(const P *a, KWO_MEMINT na, const P *b, KWO_MEMINT nb,
                                                   KWO_MEMINT k, L less) {
  KWO_MEMINT lo = k > nb ? k - nb : 0, hi = k < na ? k : na;
  while (lo < hi) {
    KWO_MEMINT mid = lo + (hi - lo) / 2, j = k - mid;
    if (mid < na && j > 0 && !less(b[j - 1], a[mid])) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// One block of pool work: sort a chunk (buf set) or merge two runs.
template <class P> struct SortWork {
  const P *a;
  KWO_MEMINT na;
  const P *b;
  KWO_MEMINT nb;
  P *out;
  P *buf;
};

template <class P, class L> KWO_LONG64 sort_work_fcn(void *arg) {
  SortWork<P> *w = static_cast<SortWork<P> *>(arg);
  if (w->buf) chunk_sort(const_cast<P *>(w->a), w->buf, w->na, L());
  else merge_runs(w->a, w->na, w->b, w->nb, w->out, L());
  return 0;
}

// Runs the blocks; a block that a user interrupt stopped ends the sort here,
// on the calling thread.
template <class P, class L> void run_blocks(std::vector<SortWork<P>> &w) {
  if (w.empty()) return;
  if (w.size() == 1 || !KWO_TpoolDoWork(sort_work_fcn<P, L>, static_cast<int>(w.size()), w.data(),
                                        sizeof(SortWork<P>), nullptr, MSG_RET, nullptr))
    for (SortWork<P> &x : w) sort_work_fcn<P, L>(&x);  // each block may safely run again
  KWO_InterruptCheck();
}

// Sorts p[0..m) over nt pool threads (nt > 1), the result left in p.
template <class P, class L> void pooled_sort(P *p, P *buf, KWO_MEMINT m, int nt) {
  std::vector<KWO_MEMINT> bound;
  for (int t = 0; t <= nt; t++) bound.push_back(m * t / nt);
  std::vector<SortWork<P>> w;
  for (int t = 0; t < nt; t++)
    w.push_back(SortWork<P>{p + bound[t], bound[t + 1] - bound[t], nullptr, 0, nullptr, buf + bound[t]});
  run_blocks<P, L>(w);
  P *src = p, *dst = buf;
  while (bound.size() > 2) {
    const size_t runs = bound.size() - 1, merges = (runs + 1) / 2;
    const KWO_MEMINT parts = static_cast<KWO_MEMINT>(nt) / static_cast<KWO_MEMINT>(merges) > 0
                                 ? static_cast<KWO_MEMINT>(nt) / static_cast<KWO_MEMINT>(merges)
                                 : 1;
    w.clear();
    std::vector<KWO_MEMINT> next;
    for (size_t r = 0; r < runs; r += 2) {
      next.push_back(bound[r]);
      const P *a = src + bound[r];
      KWO_MEMINT na = bound[r + 1] - bound[r];
      const P *b = r + 1 < runs ? src + bound[r + 1] : nullptr;
      KWO_MEMINT nb = r + 1 < runs ? bound[r + 2] - bound[r + 1] : 0;
      P *out = dst + bound[r];
      KWO_MEMINT prev_k = 0, prev_i = 0;
      for (KWO_MEMINT q = 1; q <= parts; q++) {
        KWO_MEMINT k = (na + nb) * q / parts;
        KWO_MEMINT i = q == parts ? na : merge_split(a, na, b, nb, k, L());
        if (k > prev_k)
          w.push_back(SortWork<P>{a + prev_i, i - prev_i, b ? b + (prev_k - prev_i) : nullptr,
                                  (k - i) - (prev_k - prev_i), out + prev_k, nullptr});
        prev_k = k;
        prev_i = i;
      }
    }
    next.push_back(bound.back());
    run_blocks<P, L>(w);
    bound.swap(next);
    std::swap(src, dst);
  }
  if (src != p) std::memcpy(static_cast<void *>(p), src, static_cast<size_t>(m) * sizeof(P));
}

// Key of element i: the value, or the squared modulus for the complex types.
template <class T> struct PlainKey {
  using K = T;
  static K get(const char *d, KWO_MEMINT i) { return reinterpret_cast<const T *>(d)[i]; }
};
template <class C, class F> struct ModKey {
  using K = F;
  static K get(const char *d, KWO_MEMINT i) {
    const C &z = reinterpret_cast<const C *>(d)[i];
    return z.r * z.r + z.i * z.i;
  }
};

template <class G, class I> void typed_sort(const SortState &s, I *idx, KWO_MEMINT m, KWO_TPOOL_PARAMS *tp) {
  using P = KeyIdx<typename G::K, I>;
  std::unique_ptr<P[]> pairs(new P[static_cast<size_t>(m)]), buf(new P[static_cast<size_t>(m)]);  // left uninitialised
  for (KWO_MEMINT j = 0; j < m; j++) {
    if (j % KWO_INTERRUPT_BLOCK == 0) KWO_InterruptCheck();
    pairs[j] = P{G::get(s.data, idx[j]), idx[j]};
  }
  const int nt = split_run(m, tp) ? pool_threads() : 1;
  if (nt > 1 && m >= 2 * static_cast<KWO_MEMINT>(nt)) {
    if (s.stable) pooled_sort<P, PairLess<true>>(pairs.get(), buf.get(), m, nt);
    else pooled_sort<P, PairLess<false>>(pairs.get(), buf.get(), m, nt);
  } else if (s.stable) {
    if (!chunk_sort(pairs.get(), buf.get(), m, PairLess<true>())) KWO_InterruptCheck();
  } else {
    if (!chunk_sort(pairs.get(), buf.get(), m, PairLess<false>())) KWO_InterruptCheck();
  }
  for (KWO_MEMINT j = 0; j < m; j++) idx[j] = pairs[j].i;
}

// Sorts idx[0..m) through the typed path when the type has one.
template <class I> bool typed_dispatch(const SortState &s, I *idx, KWO_MEMINT m, KWO_TPOOL_PARAMS *tp) {
  if (s.call.name) return false;
  switch (s.type) {
    case TYP_BYTE: typed_sort<PlainKey<UCHAR>>(s, idx, m, tp); return true;
    case TYP_INT: typed_sort<PlainKey<KWO_INT>>(s, idx, m, tp); return true;
    case TYP_LONG: typed_sort<PlainKey<KWO_LONG>>(s, idx, m, tp); return true;
    case TYP_FLOAT: typed_sort<PlainKey<float>>(s, idx, m, tp); return true;
    case TYP_DOUBLE: typed_sort<PlainKey<double>>(s, idx, m, tp); return true;
    case TYP_COMPLEX: typed_sort<ModKey<KWO_COMPLEX, float>>(s, idx, m, tp); return true;
    case TYP_DCOMPLEX: typed_sort<ModKey<KWO_DCOMPLEX, double>>(s, idx, m, tp); return true;
    case TYP_UINT: typed_sort<PlainKey<KWO_UINT>>(s, idx, m, tp); return true;
    case TYP_ULONG: typed_sort<PlainKey<KWO_ULONG>>(s, idx, m, tp); return true;
    case TYP_LONG64: typed_sort<PlainKey<KWO_LONG64>>(s, idx, m, tp); return true;
    case TYP_ULONG64: typed_sort<PlainKey<KWO_ULONG64>>(s, idx, m, tp); return true;
    default: return false;  // strings, pointers, object references: the general path
  }
}

template <class I> void sort_vector(SortState &s, I *idx, KWO_MEMINT n, KWO_TPOOL_PARAMS *tp) {
  if (n < 2) return;
  KWO_MEMINT m = n;
  if (!s.call.name && (s.type == TYP_FLOAT || s.type == TYP_DOUBLE || s.type == TYP_COMPLEX ||
                       s.type == TYP_DCOMPLEX)) {
    // Backward pass: NaN indices go to the end, in ascending subscript order.
    for (KWO_MEMINT i = n - 1; i >= 0; i--) {
      if (i % KWO_INTERRUPT_BLOCK == 0) KWO_InterruptCheck();
      if (is_nan(s, idx[i])) {
        std::swap(idx[i], idx[m - 1]);
        m--;
      }
    }
    if (m < 2) return;
  }
  if (typed_dispatch(s, idx, m, tp)) return;
  merge_sort(s, idx, m);
}

KWO_VARIABLE *sort_indices(KWO_VARIABLE *var, int index_mode, const char *compare_fn, KWO_LONG64 *limit, int stable,
                           KWO_TPOOL_PARAMS *tp);

struct SortKw {
  int free_required;
  KWO_STRING compare_function;
  KWO_LONG64 count;
  KWO_LONG l64;
  KWO_LONG stable;
  KWO_TPOOL_PARAMS tp;
};

KWO_KWDEF g_sort_kw[] = {
    {"COMPARE_FUNCTION", TYP_STRING, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(SortKw, compare_function)},
    {"COUNT", TYP_LONG64, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(SortKw, count)},
    {"L64", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(SortKw, l64)},
    {"STABLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(SortKw, stable)},
    KWO_AR_TPOOL_KW(SortKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *sort_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  SortKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_sort_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  std::string fn;
  if (kw.compare_function.slen > 0)
    fn.assign(kw.compare_function.s, static_cast<size_t>(kw.compare_function.slen));
  return sort_indices(pargs[0], kw.l64 ? 2 : 0, fn.empty() ? nullptr : fn.c_str(), &kw.count, kw.stable, &kw.tp);
}

}  // namespace

extern "C" KWO_VARIABLE *KWO_SortIndices(KWO_VARIABLE *var, int index_mode, const char *compare_fn,
                                         KWO_LONG64 *limit, int stable) {
  return sort_indices(var, index_mode, compare_fn, limit, stable, nullptr);
}

namespace {

KWO_VARIABLE *sort_indices(KWO_VARIABLE *var, int index_mode, const char *compare_fn, KWO_LONG64 *limit, int stable,
                           KWO_TPOOL_PARAMS *tp) {
  if (var->flags & VAR_STRUCT || var->type == TYP_STRUCT)
    KWO_Message(KWO_M_NOSTRUCT, MSG_LONGJMP, KWO_VarName(var));
  if (var->flags & VAR_FILE) KWO_Message(KWO_M_NOFILE, MSG_LONGJMP, KWO_VarName(var));
  SortState s;
  std::memset(&s, 0, sizeof s);
  if (compare_fn) {
    if (var->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, var, MSG_LONGJMP);
    s.call.is_function = 1;
    s.call.argc = 2;
    s.call.name = KWO_IdentHash(compare_fn, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  }
  KWO_MEMINT n = (var->flags & VAR_ARRAY) ? var->value.arr->n_elts : 1;
  if (limit && *limit > 0 && *limit < n) n = *limit;
  if (index_mode == 0) index_mode = n <= 2147483647 ? 1 : 2;
  else if (index_mode == 1 && n > 2147483647) KWO_Message(KWO_M_SORT_REQ64, MSG_LONGJMP, KWO_VarName(var));
  KWO_VARIABLE *res;
  char *idx = KWO_MakeTempVector(index_mode == 2 ? TYP_LONG64 : TYP_LONG, n, KWO_ARR_INI_INDEX, &res);
  if (n < 2) return res;
  TmpGuard guard{res};  // an error inside a compare function reclaims the vector
  KWO_MEMINT cnt;
  char *data;
  KWO_VarGetData(var, &cnt, &data, 0);
  s.data = data;
  s.type = var->type;
  s.esz = KWO_TypeSizeFunc(var->type);
  s.stable = stable ? 1 : 0;
  if (index_mode == 2) sort_vector(s, reinterpret_cast<KWO_LONG64 *>(idx), n, tp);
  else sort_vector(s, reinterpret_cast<KWO_LONG *>(idx), n, tp);
  guard.v = nullptr;
  return res;
}

}  // namespace

void kwo_arrays_register_sort(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(sort_rtn), "SORT", 1, 1,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}

// Element-wise three-way comparison of two values: INT -1, 0 or 1. The
// operands stay owned by the caller, which frees its own argument cells.
extern "C" KWO_VARIABLE *KWO_VarCompare(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_TPOOL_PARAMS tp;
  std::memset(&tp, 0, sizeof tp);
  if (argk) KWO_TpoolProcessKeywords(argc, argv, argk, &tp);
  return KWO_BinOpCall(&tp, &KWO_OpRecCompare3, KWO_OpCompare3Kernels, argv[0], argv[1]);
}

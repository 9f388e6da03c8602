// SORT and KWO_SortIndices: the subscripts of a value's elements in ascending
// order. Only the index vector is permuted; NaNs are moved to the end first.
// The sort is a bounded merge sort, so an inconsistent user comparison can
// give an odd order but never reads or writes outside the vector.
#include <cmath>
#include <cstring>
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
// limits, whatever the comparison answers.
template <class I> void merge_sort(SortState &s, I *idx, KWO_MEMINT n) {
  std::vector<I> buf(static_cast<size_t>(n));
  I *src = idx, *dst = buf.data();
  for (KWO_MEMINT width = 1; width < n; width *= 2) {
    for (KWO_MEMINT lo = 0; lo < n; lo += 2 * width) {
      KWO_MEMINT mid = lo + width < n ? lo + width : n;
      KWO_MEMINT hi = lo + 2 * width < n ? lo + 2 * width : n;
      KWO_MEMINT a = lo, b = mid, o = lo;
      while (a < mid && b < hi) dst[o++] = (compare(s, src[b], src[a]) < 0) ? src[b++] : src[a++];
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

template <class I> void sort_vector(SortState &s, I *idx, KWO_MEMINT n) {
  if (n < 2) return;
  KWO_MEMINT m = n;
  if (!s.call.name && (s.type == TYP_FLOAT || s.type == TYP_DOUBLE || s.type == TYP_COMPLEX ||
                       s.type == TYP_DCOMPLEX)) {
    // Backward pass: NaN indices go to the end, in ascending subscript order.
    for (KWO_MEMINT i = n - 1; i >= 0; i--)
      if (is_nan(s, idx[i])) {
        std::swap(idx[i], idx[m - 1]);
        m--;
      }
    if (m < 2) return;
  }
  merge_sort(s, idx, m);
}

struct SortKw {
  int free_required;
  KWO_STRING compare_function;
  KWO_LONG64 count;
  KWO_LONG l64;
  KWO_LONG stable;
};

KWO_KWDEF g_sort_kw[] = {
    {"COMPARE_FUNCTION", TYP_STRING, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(SortKw, compare_function)},
    {"COUNT", TYP_LONG64, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(SortKw, count)},
    {"L64", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(SortKw, l64)},
    {"STABLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(SortKw, stable)},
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
  return KWO_SortIndices(pargs[0], kw.l64 ? 2 : 0, fn.empty() ? nullptr : fn.c_str(), &kw.count, kw.stable);
}

}  // namespace

extern "C" KWO_VARIABLE *KWO_SortIndices(KWO_VARIABLE *var, int index_mode, const char *compare_fn,
                                         KWO_LONG64 *limit, int stable) {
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
  if (index_mode == 2) sort_vector(s, reinterpret_cast<KWO_LONG64 *>(idx), n);
  else sort_vector(s, reinterpret_cast<KWO_LONG *>(idx), n);
  guard.v = nullptr;
  return res;
}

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

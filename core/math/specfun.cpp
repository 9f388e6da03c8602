// The element-wise driver of the special functions and the front ends of
// ERF, ERRORF, ERFC, ERFCX, GAUSSINT, NR_GAMMA, LNGAMMA, KWO_IGAMMA, the
// Bessel functions, EXPINT, NR_EXPINT and VOIGT.
#include <algorithm>
#include <cstring>
#include <vector>

#include "arrays/arrays_int.h"
#include "kwo.h"
#include "math/specfun_int.h"

using namespace kwo_arrays;

namespace {

// Callbacks of several signatures travel as this one type, and the loops cast them back before the
// call. The operand count and the iterative flag passed alongside decide which cast is used, so
// they must match the callback's real signature.
typedef void (*GenericCb)(void);

// Filled by the keyword parser through byte offsets, so it must be zeroed first: a keyword the
// caller left out then reads as 0 or null. The iterative fields stay 0 when the table in use lacks
// their keywords.
struct SfKw {
  int free_required;
  // Tells DOUBLE=0 from DOUBLE not given, which dbl alone cannot.
  int dbl_given;
  KWO_LONG dbl;
  double eps;
  KWO_VARIABLE *iter;
  KWO_LONG itmax;
  KWO_TPOOL_PARAMS tp;
};

// Shared by both iterative tables so that their entries stay identical. EPS and ITMAX need no
// "given" flag because a zero value already selects the default.
#define SF_ITER_KW                                                                                   \
  {"DOUBLE", TYP_LONG, 1, 0, KWO_AR_GIVEN(SfKw, dbl_given), KWO_AR_OFF(SfKw, dbl)},                   \
      {"EPS", TYP_DOUBLE, 1, 0, nullptr, KWO_AR_OFF(SfKw, eps)},                                     \
      {"ITER", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(SfKw, iter)},                               \
      {"ITMAX", TYP_LONG, 1, 0, nullptr, KWO_AR_OFF(SfKw, itmax)}
KWO_KWDEF g_kw_iter_tp[] = {SF_ITER_KW, KWO_AR_TPOOL_KW(SfKw), {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_kw_iter[] = {SF_ITER_KW, {nullptr, 0, 0, 0, nullptr, nullptr}};
// Has no DOUBLE entry, so for routines using this table the precision follows from the operand
// types alone.
KWO_KWDEF g_kw_tp[] = {KWO_AR_TPOOL_KW(SfKw), {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef SF_ITER_KW

// The element loop for one result type E (float or double), real callbacks.
template <class E, int NOPS, bool IT>
void loop_real(GenericCb cb, const void *p1, const void *p2, void *pr, int s1, int s2, KWO_MEMINT n, double eps,
               int itmax, int *status) {
  const E *a = static_cast<const E *>(p1);
  const E *b = static_cast<const E *>(p2);
  E *r = static_cast<E *>(pr);
  for (KWO_MEMINT i = 0; i < n; i++) {
    // A step of 0 rereads element 0, which is how a scalar is paired with every element of an
    // array. The arithmetic runs in double even when E is float.
    double x = static_cast<double>(a[s1 ? i : 0]);
    double v;
    if constexpr (IT) {
      int st = 0;
      double y = NOPS == 2 ? static_cast<double>(b[s2 ? i : 0]) : 0.0;
      if constexpr (NOPS == 1)
        v = reinterpret_cast<KWO_SPECFUN_R1_IT>(cb)(x, eps, itmax, &st);
      else
        v = reinterpret_cast<KWO_SPECFUN_R2_IT>(cb)(x, y, eps, itmax, &st);
      // A negative status stops the loop at once; the elements from this one on are not written.
      if (st < 0) {
        *status = st;
        return;
      }
      // Keeps the largest status seen: elements that report 7, 12 and 9 leave 12.
      if (st > *status) *status = st;
    } else {
      if constexpr (NOPS == 1)
        v = reinterpret_cast<KWO_SPECFUN_R1>(cb)(x);
      else
        v = reinterpret_cast<KWO_SPECFUN_R2>(cb)(x, static_cast<double>(b[s2 ? i : 0]));
    }
    r[i] = static_cast<E>(v);
  }
}

// The same for complex results: pairs of E.
template <class E, int NOPS, bool IT>
void loop_complex(GenericCb cb, const void *p1, const void *p2, void *pr, int s1, int s2, KWO_MEMINT n, double eps,
                  int itmax, int *status) {
  const E *a = static_cast<const E *>(p1);
  const E *b = static_cast<const E *>(p2);
  E *r = static_cast<E *>(pr);
  for (KWO_MEMINT i = 0; i < n; i++) {
    // Elements are real/imaginary pairs, so element 3 sits at indices 6 and 7, while a scalar
    // stays at 0 and 1. The second operand is read only when NOPS is 2 and may be null otherwise.
    KWO_MEMINT ia = s1 ? 2 * i : 0, ib = s2 ? 2 * i : 0;
    double xr = a[ia], xi = a[ia + 1];
    double out[2];
    if constexpr (IT) {
      int st = 0;
      if constexpr (NOPS == 1)
        reinterpret_cast<KWO_SPECFUN_C1_IT>(cb)(out, xr, xi, eps, itmax, &st);
      else
        reinterpret_cast<KWO_SPECFUN_C2_IT>(cb)(out, xr, xi, b[ib], b[ib + 1], eps, itmax, &st);
      if (st < 0) {
        *status = st;
        return;
      }
      if (st > *status) *status = st;
    } else {
      if constexpr (NOPS == 1)
        reinterpret_cast<KWO_SPECFUN_C1>(cb)(out, xr, xi);
      else
        reinterpret_cast<KWO_SPECFUN_C2>(cb)(out, xr, xi, b[ib], b[ib + 1]);
    }
    r[2 * i] = static_cast<E>(out[0]);
    r[2 * i + 1] = static_cast<E>(out[1]);
  }
}

typedef void (*LoopFn)(GenericCb, const void *, const void *, void *, int, int, KWO_MEMINT, double, int, int *);

// Turns the run-time operand count and iterative flag into one of the compiled loops. Any nops
// other than 1 is taken as 2.
template <class E, bool CPLX>
LoopFn pick_loop(int nops, bool it) {
  if (CPLX) {
    if (nops == 1) return it ? loop_complex<E, 1, true> : loop_complex<E, 1, false>;
    return it ? loop_complex<E, 2, true> : loop_complex<E, 2, false>;
  }
  if (nops == 1) return it ? loop_real<E, 1, true> : loop_real<E, 1, false>;
  return it ? loop_real<E, 2, true> : loop_real<E, 2, false>;
}

// The arguments of one KWO_SpecialFuncLoop call over one slice of the data. The pointers are
// borrowed from KWO_SpecialFuncApply, whose buffers must outlive the pool run.
struct WorkItem {
  GenericCb cb;
  int type;
  int nops;
  const void *first;
  const void *second;
  void *result;
  int step1, step2;
  KWO_MEMINT count;
  int iterative;
  double eps;
  int itmax;
  int *status;
};

// Errors travel through w->status; the return value carries nothing.
KWO_LONG64 work_item(void *arg) {
  WorkItem *w = static_cast<WorkItem *>(arg);
  KWO_SpecialFuncLoop(w->cb, w->type, w->nops, w->first, w->second, w->result, w->step1, w->step2, w->count,
                      w->iterative, w->eps, w->itmax, w->status);
  return 0;
}

// Bytes per element of a result type, used to turn element offsets into byte offsets. The default
// covers TYP_DCOMPLEX.
int elt_size(int type) {
  switch (type) {
    case TYP_FLOAT: return 4;
    case TYP_DOUBLE: return 8;
    case TYP_COMPLEX: return 8;
    default: return 16;
  }
}

}  // namespace

extern "C" {

void KWO_SpecialFuncLoop(void (*cb)(void), int type, int nops, const void *first, const void *second, void *result,
                         int step1, int step2, KWO_MEMINT count, int iterative, double eps, int itmax, int *status) {
  // fast_loop receives no step, so it is tried only for a single array operand. When it returns
  // false the generic loop does the whole count.
  if (!iterative && nops == 1 && step1 && kwo_specfun::fast_loop(cb, type, first, result, count)) return;
  LoopFn fn;
  bool it = iterative != 0;
  switch (type) {
    case TYP_FLOAT: fn = pick_loop<float, false>(nops, it); break;
    case TYP_DOUBLE: fn = pick_loop<double, false>(nops, it); break;
    case TYP_COMPLEX: fn = pick_loop<float, true>(nops, it); break;
    default: fn = pick_loop<double, true>(nops, it); break;
  }
  fn(cb, first, second, result, step1, step2, count, eps, itmax, status);
}

// Parses the arguments, picks a result type, converts the operands, runs the loop and returns a
// temporary variable. With a null complex_cb, complex operands are converted to the real result
// type. The callbacks must fit nops and iterative.
KWO_VARIABLE *KWO_SpecialFuncApply(void (*real_cb)(void), void (*complex_cb)(void), int argc, KWO_VARIABLE *argv[],
                                   char *argk, int nops, int threaded, int iterative) {
  SfKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  KWO_KWDEF *table = iterative ? (threaded ? g_kw_iter_tp : g_kw_iter) : g_kw_tp;
  int np = KWO_KWProcessByOffset(argc, argv, argk, table, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  // ITER is set to 0 before any operand is touched, so it holds no stale value if a later step
  // leaves early.
  if (kw.iter) {
    KWO_ALLTYPES z;
    z.l = 0;
    KWO_StoreScalar(kw.iter, TYP_LONG, &z);
  }
  // Written as a positive test so that zero, negative and NaN values of EPS all fall back to the
  // default.
  double eps = kw.eps > 0 ? kw.eps : 3e-12;
  int itmax = kw.itmax >= 1 ? kw.itmax : 100000;

  // Result type.
  bool cplx = false, dbl = false;
  // One double operand is enough for a double result, so COMPLEX with DOUBLE gives TYP_DCOMPLEX
  // when a complex callback exists. Integer operands alone give TYP_FLOAT.
  for (int i = 0; i < np && i < nops; i++) {
    int t = pargs[i]->type;
    if ((t == TYP_COMPLEX || t == TYP_DCOMPLEX) && complex_cb) cplx = true;
    if (t == TYP_DOUBLE || t == TYP_DCOMPLEX) dbl = true;
  }
  // An explicit DOUBLE overrides the operands in both directions: DOUBLE=0 narrows double input to
  // single precision.
  if (kw.dbl_given) dbl = kw.dbl != 0;
  int rtype = cplx ? (dbl ? TYP_DCOMPLEX : TYP_COMPLEX) : (dbl ? TYP_DOUBLE : TYP_FLOAT);

  // Operands of the result type; the array with the fewest elements gives the shape.
  TmpGuard conv[2];
  const void *data[2] = {nullptr, nullptr};
  int step[2] = {0, 0};
  KWO_ARRAY *shape = nullptr;
  KWO_MEMINT n = 1;
  // Sixteen bytes hold the widest element, a double complex, so any result type can read its zero
  // here. The step stays 0, so BESELJ with one argument runs with a second operand of 0
  // throughout.
  alignas(16) static const unsigned char zero[16] = {0};
  for (int i = 0; i < nops; i++) {
    if (i >= np) {  // an operand the caller left out reads as 0
      data[i] = zero;
      continue;
    }
    KWO_VARIABLE *v = pargs[i];
    if (v->type != rtype) {
      KWO_VARIABLE *cv = KWO_VarTypeConvert(v, rtype);
      // Only a new copy goes to the guard; when no copy was made, v is still the caller's own
      // variable. The copy must live until the loop ends because data[i] points into it.
      if (cv != v) conv[i].v = cv;
      v = cv;
    }
    KWO_MEMINT cnt;
    char *d;
    KWO_VarGetData(v, &cnt, &d, 1);
    data[i] = d;
    if (v->flags & VAR_ARRAY) {
      step[i] = 1;
      // Taking the smallest array keeps every read inside both operands. A 10-element array with a
      // 2 by 3 array gives a 2 by 3 result, and on a tie the first operand's shape wins. Scalars
      // never count.
      if (!shape || v->value.arr->n_elts < shape->n_elts) shape = v->value.arr;
    }
  }
  KWO_VARIABLE *res;
  void *out;
  if (shape) {
    n = shape->n_elts;
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    std::memcpy(dims, shape->dim, sizeof(KWO_MEMINT) * shape->n_dim);
    out = KWO_MakeTempArray(rtype, shape->n_dim, dims, KWO_ARR_INI_NOP, &res);
  } else {
    res = KWO_Gettmp();
    res->type = static_cast<UCHAR>(rtype);
    std::memset(&res->value, 0, sizeof res->value);
    // The loop writes a scalar result straight into the variable's value, with n still 1.
    out = &res->value;
  }

  // Run, split over the pool when allowed and worth it.
  int status = 0;
  // Stays false if threading is ruled out or the pool call returns 0; the serial loop below then
  // computes all n elements.
  bool done = false;
  int threads = pool_threads();
  if (threaded && threads > 1 && n > 1 && KWO_TpoolUseThreads(n, &kw.tp)) {
    int rsize = elt_size(rtype);
    KWO_LONG64 chunk = KWO_TpoolChunkAligned(n, threads, rsize);
    // The last slice must not be empty. With 4 threads, n = 1000 and chunk 256 leave 232 elements
    // for it, but n = 10 and chunk 4 fail since 12 is not below 10, and the serial loop is used.
    if (chunk > 0 && chunk * (threads - 1) < n) {
      std::vector<WorkItem> items(threads);
      // One status slot per slice, so no two threads update the same integer; the slots are merged
      // after the run.
      std::vector<int> st(threads, 0);
      for (int t = 0; t < threads; t++) {
        WorkItem &w = items[t];
        KWO_MEMINT off = static_cast<KWO_MEMINT>(t) * chunk;
        w.cb = real_cb;
        w.type = rtype;
        w.nops = nops;
        // A scalar operand gets no offset, since each slice must read the same element 0.
        w.first = static_cast<const char *>(data[0]) + (step[0] ? off * rsize : 0);
        w.second = nops > 1 ? static_cast<const char *>(data[1]) + (step[1] ? off * rsize : 0) : nullptr;
        w.result = static_cast<char *>(out) + off * rsize;
        w.step1 = step[0];
        w.step2 = step[1];
        w.count = t == threads - 1 ? n - off : chunk;
        w.iterative = iterative;
        w.eps = eps;
        w.itmax = itmax;
        w.status = &st[t];
      }
      if (cplx)
        for (auto &w : items) w.cb = complex_cb;
      if (KWO_TpoolDoWork(work_item, threads, items.data(), sizeof(WorkItem), nullptr, MSG_LONGJMP, nullptr)) {
        done = true;
        // Slices are checked in data order and each stops at its first failure, so the error
        // reported is the one a serial run would meet first. Without errors the largest status
        // wins, as inside the loops.
        for (int t = 0; t < threads; t++) {
          if (st[t] < 0) {
            status = st[t];
            break;
          }
          status = std::max(status, st[t]);
        }
      }
    }
  }
  if (!done)
    KWO_SpecialFuncLoop(cplx ? complex_cb : real_cb, rtype, nops, data[0], data[1], out, step[0], step[1], n,
                        iterative, eps, itmax, &status);
  // Stored before the error is raised, so after a failure ITER holds the negative status.
  if (kw.iter) {
    KWO_ALLTYPES s;
    s.l = status;
    KWO_StoreScalar(kw.iter, TYP_LONG, &s);
  }
  if (status < 0) KWO_Message(status, MSG_LONGJMP);
  return res;
}

}  // extern "C"

namespace {

using namespace kwo_specfun;

// Erases the callback's signature, so the compiler can no longer check it against the three
// trailing numbers of each call below: operand count, threaded, iterative.
template <class F>
GenericCb G(F f) {
  return reinterpret_cast<GenericCb>(f);
}

KWO_VARIABLE *erf_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(erf_cb), G(cerf_cb), argc, argv, argk, 1, 1, 0);
}
KWO_VARIABLE *erfc_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(erfc_cb), G(cerfc_cb), argc, argv, argk, 1, 1, 0);
}
KWO_VARIABLE *erfcx_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(erfcx_cb), G(cerfcx_cb), argc, argv, argk, 1, 1, 0);
}
// Parses once just to count the positional arguments, because argc may include keywords, and then
// picks the one- or two-operand callback. The keyword state is released before
// KWO_SpecialFuncApply parses the same arguments again.
KWO_VARIABLE *gaussint_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  SfKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_kw_tp, pargs, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  if (np == 2) return KWO_SpecialFuncApply(G(gaussint2_cb), nullptr, argc, argv, argk, 2, 1, 0);
  return KWO_SpecialFuncApply(G(gaussint1_cb), nullptr, argc, argv, argk, 1, 1, 0);
}
KWO_VARIABLE *gamma_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(gamma_cb), G(cgamma_cb), argc, argv, argk, 1, 1, 0);
}
KWO_VARIABLE *lngamma_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(lngamma_cb), G(clngamma_cb), argc, argv, argk, 1, 1, 0);
}
// The one routine here with two operands and a complex callback.
KWO_VARIABLE *igamma_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(igamma_cb), G(cigamma_cb), argc, argv, argk, 2, 1, 1);
}
// The four Bessel routines pass threaded as 0, so they run on the calling thread and their keyword
// table has no thread pool entries.
KWO_VARIABLE *beseli_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(beseli_cb), nullptr, argc, argv, argk, 2, 0, 1);
}
KWO_VARIABLE *beselj_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(beselj_cb), nullptr, argc, argv, argk, 2, 0, 1);
}
KWO_VARIABLE *beselk_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(beselk_cb), nullptr, argc, argv, argk, 2, 0, 1);
}
KWO_VARIABLE *besely_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(besely_cb), nullptr, argc, argv, argk, 2, 0, 1);
}
KWO_VARIABLE *expint_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(expint_cb), nullptr, argc, argv, argk, 2, 1, 1);
}
KWO_VARIABLE *voigt_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_SpecialFuncApply(G(voigt_cb), nullptr, argc, argv, argk, 2, 1, 0);
}

}  // namespace

// The upper limit of two arguments matches the two-slot pargs arrays. A lower limit of 1 on the
// Bessel entries is what lets the second operand default to 0. ERF and ERRORF share one function,
// as do EXPINT and NR_EXPINT.
void kwo_register_specfun_driver_routines(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  constexpr int O = F | KWO_SYSFUN_DEF_F_OBSOLETE;
#define SF(fn, name, lo, hi, fl) {reinterpret_cast<KWO_SYSRTN_GENERIC>(fn), name, lo, hi, fl, 0}
  static KWO_SYSFUN_DEF2 functions[] = {
      SF(beseli_rtn, "BESELI", 1, 2, F),    SF(beselj_rtn, "BESELJ", 1, 2, F),
      SF(beselk_rtn, "BESELK", 1, 2, F),    SF(besely_rtn, "BESELY", 1, 2, F),
      SF(erf_rtn, "ERF", 1, 1, F),          SF(erfc_rtn, "ERFC", 1, 1, F),
      SF(erfcx_rtn, "ERFCX", 1, 1, F),      SF(erf_rtn, "ERRORF", 1, 1, F),
      SF(expint_rtn, "EXPINT", 2, 2, F),    SF(gaussint_rtn, "GAUSSINT", 1, 2, F),
      SF(igamma_rtn, "KWO_IGAMMA", 2, 2, F), SF(lngamma_rtn, "LNGAMMA", 1, 1, F),
      SF(expint_rtn, "NR_EXPINT", 2, 2, O), SF(gamma_rtn, "NR_GAMMA", 1, 1, F),
      SF(voigt_rtn, "VOIGT", 2, 2, F),
  };
#undef SF
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}

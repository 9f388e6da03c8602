// Matrix products: the # and ## operators, MATRIX_MULTIPLY and the plain
// double and float buffer products used by other areas.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "arrays/arrays_int.h"

using namespace kwo_arrays;

namespace {

// One product: R(j, i) = sum_k P(j, k) * Q(k, i) over the adjusted counts.
struct MmWork {
  int type;
  KWO_MEMINT p, pp, q, qq;  // P's columns and rows, Q's columns and rows
  KWO_MEMINT q_rowlen;      // elements between Q's rows in memory
  KWO_MEMINT rcs, rrs;      // result column and row strides
  char *P, *Q, *R;
  int mode;  // transpose mode of the kernel to run (0, 1 or 2)
  // Polls for a user interrupt between rows (the product into a new result
  // of the language's routines; the buffer products for other areas run whole).
  bool poll;
};

// Counts the multiply-adds of finished rows: true when a user interrupt is
// pending after another block of them (the kernel stops; its caller raises).
struct RowPoll {
  const bool on;
  KWO_MEMINT work = 0;
  bool stop(KWO_MEMINT row_work) { return on && KWO_InterruptDue(&work, row_work); }
};

template <class T> inline T mul(T a, T b) { return a * b; }
inline KWO_LONG mul(KWO_LONG a, KWO_LONG b) {
  return static_cast<KWO_LONG>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline KWO_LONG add(KWO_LONG a, KWO_LONG b) {
  return static_cast<KWO_LONG>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline KWO_LONG64 mul(KWO_LONG64 a, KWO_LONG64 b) {
  return static_cast<KWO_LONG64>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline KWO_LONG64 add(KWO_LONG64 a, KWO_LONG64 b) {
  return static_cast<KWO_LONG64>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline float add(float a, float b) { return a + b; }
inline double add(double a, double b) { return a + b; }
inline KWO_COMPLEX mul(KWO_COMPLEX a, KWO_COMPLEX b) { return {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r}; }
inline KWO_COMPLEX add(KWO_COMPLEX a, KWO_COMPLEX b) { return {a.r + b.r, a.i + b.i}; }
inline KWO_DCOMPLEX mul(KWO_DCOMPLEX a, KWO_DCOMPLEX b) { return {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r}; }
inline KWO_DCOMPLEX add(KWO_DCOMPLEX a, KWO_DCOMPLEX b) { return {a.r + b.r, a.i + b.i}; }
template <class T> inline T zero() { return T{}; }

// Mode 0: each result row i accumulates Q(k, i) * P row k over ascending k, so
// every element is summed from 0 in ascending k while the inner loop runs over
// contiguous memory.
template <class T> void mm0(MmWork *w) {
  const T *P = reinterpret_cast<const T *>(w->P), *Q = reinterpret_cast<const T *>(w->Q);
  T *R = reinterpret_cast<T *>(w->R);
  const KWO_MEMINT p = w->p, inner = w->pp;
  std::vector<T> row(static_cast<size_t>(p));
  RowPoll poll{w->poll};
  for (KWO_MEMINT i = 0; i < w->qq; i++) {
    if (poll.stop(p * inner)) return;
    T *acc = (w->rcs == 1) ? R + i * w->rrs : row.data();
    for (KWO_MEMINT j = 0; j < p; j++) acc[j] = zero<T>();
    const T *qr = Q + i * w->q_rowlen;
    for (KWO_MEMINT k = 0; k < inner; k++) {
      const T qv = qr[k];
      const T *pr = P + k * p;
      for (KWO_MEMINT j = 0; j < p; j++) acc[j] = add(acc[j], mul(pr[j], qv));
    }
    if (w->rcs != 1)
      for (KWO_MEMINT j = 0; j < p; j++) R[i * w->rrs + j * w->rcs] = acc[j];
  }
}

// Mode 1: P transposed, read in place: R(j, i) = sum_k P(k, j) * Q(k, i).
template <class T> void mm1(MmWork *w) {
  const T *P = reinterpret_cast<const T *>(w->P), *Q = reinterpret_cast<const T *>(w->Q);
  T *R = reinterpret_cast<T *>(w->R);
  const KWO_MEMINT inner = w->p, outer = w->pp;
  RowPoll poll{w->poll};
  for (KWO_MEMINT i = 0; i < w->qq; i++) {
    if (poll.stop(inner * outer)) return;
    const T *qr = Q + i * w->q_rowlen;
    for (KWO_MEMINT j = 0; j < outer; j++) {
      const T *pr = P + j * inner;
      T s = zero<T>();
      for (KWO_MEMINT k = 0; k < inner; k++) s = add(s, mul(pr[k], qr[k]));
      R[i * w->rrs + j * w->rcs] = s;
    }
  }
}

// Mode 2: Q transposed, read in place; the result was zeroed:
// result(c, j) += P(c, k) * Q(j, k) for each row k of P.
template <class T> void mm2(MmWork *w) {
  const T *P = reinterpret_cast<const T *>(w->P), *Q = reinterpret_cast<const T *>(w->Q);
  T *R = reinterpret_cast<T *>(w->R);
  const KWO_MEMINT p = w->p;
  RowPoll poll{w->poll};
  for (KWO_MEMINT k = 0; k < w->pp; k++) {
    if (poll.stop(p * w->q)) return;
    const T *pr = P + k * p;
    for (KWO_MEMINT j = 0; j < w->q; j++) {
      const T qv = Q[k * w->q_rowlen + j];
      T *rr = R + j * w->rrs;
      for (KWO_MEMINT c = 0; c < p; c++) rr[c * w->rcs] = add(rr[c * w->rcs], mul(pr[c], qv));
    }
  }
}

#define KWO_MM_ROW(FN)                                                                                           \
  {nullptr, nullptr, nullptr,                                                                                    \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_LONG>),                                                          \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<float>),                                                             \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<double>),                                                            \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_COMPLEX>),                                                       \
   nullptr, nullptr,                                                                                             \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_DCOMPLEX>),                                                      \
   nullptr, nullptr, nullptr,                                                                                    \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_LONG>),                                                          \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_LONG64>),                                                        \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_LONG64>)}

const KWO_KernelTable g_mm_rows[3] = {KWO_MM_ROW(mm0), KWO_MM_ROW(mm1), KWO_MM_ROW(mm2)};
using MmK = void (*)(MmWork *);

KWO_LONG64 mm_thread_fcn(void *arg) {
  MmWork *w = static_cast<MmWork *>(arg);
  reinterpret_cast<MmK>(g_mm_rows[w->mode][w->type])(w);
  return 0;
}

struct MmKw {
  int free_required;
  KWO_LONG atranspose;
  KWO_LONG btranspose;
  KWO_LONG nan;
  KWO_LONG noblas;
  KWO_TPOOL_PARAMS tp;
};

KWO_KWDEF g_mm_kw[] = {
    {"ATRANSPOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(MmKw, atranspose)},
    {"BTRANSPOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(MmKw, btranspose)},
    {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(MmKw, nan)},
    {"NOBLAS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(MmKw, noblas)},
    KWO_AR_TPOOL_KW(MmKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

bool is_vector_operand(const KWO_VARIABLE *v) {
  if (!(v->flags & VAR_ARRAY)) return false;
  const KWO_ARRAY *a = v->value.arr;
  return a->n_dim == 1 || (a->n_dim == 2 && a->dim[0] == 1);
}

bool is_float_type(int t) {
  return t == TYP_FLOAT || t == TYP_DOUBLE || t == TYP_COMPLEX || t == TYP_DCOMPLEX;
}

// Copy of an operand in the result type with non-finite components set to 0.
KWO_VARIABLE *nan_copy(KWO_VARIABLE *v, int type) {
  KWO_VARIABLE *c = KWO_Gettmp();
  KWO_VarCopy(v, c);
  if (c->type != type) {
    KWO_VARIABLE *cv = KWO_VarTypeConvert(c, type);
    if (cv != c) {
      KWO_Deltmp(c);
      c = cv;
    }
  }
  KWO_MEMINT n;
  char *d;
  KWO_VarGetData(c, &n, &d, 0);
  const KWO_MEMINT comps = n * ((type == TYP_COMPLEX || type == TYP_DCOMPLEX) ? 2 : 1);
  if (type == TYP_FLOAT || type == TYP_COMPLEX) {
    float *f = reinterpret_cast<float *>(d);
    for (KWO_MEMINT i = 0; i < comps; i++)
      if (!std::isfinite(f[i])) f[i] = 0.0f;
  } else {
    double *f = reinterpret_cast<double *>(d);
    for (KWO_MEMINT i = 0; i < comps; i++)
      if (!std::isfinite(f[i])) f[i] = 0.0;
  }
  return c;
}

// Operand in the result type; a converted copy keeps the operand's dimensions.
KWO_VARIABLE *in_type(KWO_VARIABLE *v, int type, int nan) {
  if (nan) return nan_copy(v, type);
  if (v->type == type) return v;
  return KWO_VarTypeConvert(v, type);
}

void set_desc(KWO_ARRAY *a, KWO_MEMINT c, KWO_MEMINT r) {
  a->dim[0] = c;
  a->dim[1] = r;
  a->n_dim = (c == 1) ? 2 : (r == 1 ? 1 : 2);
}

// The entry of BLAS_GEMM, or null. Its name's identifier, once it exists,
// lasts as long as the process, so it is found once; the routine record is
// looked up on every call, as the module may be loaded or the routine
// disabled in between.
KWO_SYSRTN_GENERIC blas_gemm_entry() {
  static KWO_IDENT *id = nullptr;
  if (!id) id = KWO_IdentHash("BLAS_GEMM", 0, 0x2, MSG_RET, nullptr);
  KWO_SYSFUN_DEF2 *r = id ? KWO_SysRtnLookup(0, id) : nullptr;
  if (r && !(r->flags & KWO_SYSFUN_DEF_F_NOTDONE))
    return r->extra ? reinterpret_cast<KWO_SYSRTN_GENERIC>(r->extra) : r->funct_addr;
  return KWO_SysRtnGetRealPtr(0, "BLAS_GEMM");
}

// Multiply-adds of one panel per thread of a product handed to BLAS_GEMM in
// pieces (a fifth of a second or so on one thread), and its fewest rows.
constexpr KWO_MEMINT kGemmPanelWork = KWO_MEMINT(1) << 33;
constexpr KWO_MEMINT kGemmPanelRows = 256;

// Hands the product to BLAS_GEMM: it stores op(Q) ## op(P), which is P # Q.
void call_gemm(KWO_SYSRTN_GENERIC gemm, KWO_VARIABLE *res, KWO_VARIABLE *P, KWO_VARIABLE *Q, int mode, bool pvec,
               bool qvec, KWO_MEMINT p, KWO_MEMINT pp, KWO_MEMINT q, KWO_MEMINT qq, KWO_TPOOL_PARAMS *tp) {
  KWO_VARIABLE *tmps[6] = {};
  int nt = 0;
  KWO_VARIABLE *pv = P;
  KWO_ARRAY saveP{}, saveQ{};
  KWO_VARIABLE alias{};
  if (P == Q && (pvec || qvec)) {
    // One variable in two shapes: P goes as a second descriptor over the same data.
    alias = *P;
    alias.flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
    alias.value.arr = new KWO_ARRAY(*P->value.arr);
    pv = &alias;
  }
  struct Restore {
    KWO_VARIABLE *P, *Q, *alias;
    KWO_ARRAY *sp, *sq;
    bool pv, qv;
    KWO_VARIABLE **tmps;
    int *nt;
    ~Restore() {
      if (alias) delete alias->value.arr;
      else if (pv && (P->flags & VAR_ARRAY)) *P->value.arr = *sp;
      if (qv && (Q->flags & VAR_ARRAY)) *Q->value.arr = *sq;
      for (int i = 0; i < *nt; i++) KWO_Deltmp(tmps[i]);
    }
  };
  bool alias_used = pv != P;
  if (pvec && (pv->flags & VAR_ARRAY)) {
    saveP = *pv->value.arr;
    set_desc(pv->value.arr, p, pp);
  }
  if (qvec && (Q->flags & VAR_ARRAY)) {
    saveQ = *Q->value.arr;
    set_desc(Q->value.arr, q, qq);
  }
  Restore rs{P, Q, alias_used ? &alias : nullptr, &saveP, &saveQ, pvec && !alias_used, qvec, tmps, &nt};
  // Argument vector: result, Q, P, then keywords ATRANSPOSE, BTRANSPOSE and the passed thread keywords.
  // Fixed-size arrays: a small product must not pay for heap allocations here.
  KWO_VARIABLE *argv[8] = {res, Q, pv};
  int argc = 3;
  char argk[80] = {};  // one NUL-terminated entry per argument, empty for a positional one
  size_t klen = 3;
  auto add_kw = [&](const char *name, KWO_VARIABLE *v) {
    const size_t n = std::strlen(name) + 1;
    std::memcpy(argk + klen, name, n);
    klen += n;
    argv[argc++] = v;
  };
  add_kw("ATRANSPOSE", tmps[nt++] = KWO_GettmpInt(static_cast<KWO_INT>((mode >> 1) & 1)));
  add_kw("BTRANSPOSE", tmps[nt++] = KWO_GettmpInt(static_cast<KWO_INT>(mode & 1)));
  if (tp) {
    if (tp->max_present) add_kw("TPOOL_MAX_ELTS", tmps[nt++] = KWO_GettmpLong64(tp->max_elts));
    if (tp->min_present) add_kw("TPOOL_MIN_ELTS", tmps[nt++] = KWO_GettmpLong64(tp->min_elts));
    if (tp->nothread_present) add_kw("TPOOL_NOTHREAD", tmps[nt++] = KWO_GettmpLong(tp->nothread));
  }
  const UCHAR rflags = res->flags;
  res->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  struct FlagBack {
    KWO_VARIABLE *v;
    UCHAR f;
    ~FlagBack() { v->flags = f; }
  } fb{res, rflags};
  auto run = reinterpret_cast<void (*)(int, KWO_VARIABLE **, char *)>(gemm);
  // A large product goes in panels of result rows (each with the same rows
  // of an untransposed Q), between which a user interrupt ends the routine:
  // the result is new, so nothing half done is ever seen.
  const KWO_ARRAY *ra = res->value.arr, *qa = (Q->flags & VAR_ARRAY) ? Q->value.arr : nullptr;
  const KWO_MEMINT rows = ra->n_dim == 2 ? ra->dim[1] : 1, inner = qa ? qa->dim[0] : 1;
  const KWO_MEMINT row_work = ra->dim[0] * inner;
  // Threads share a panel: fewer, larger calls keep the library's threads
  // busy between their meeting points.
  const int threads = split_run(row_work * rows, tp) ? pool_threads() : 1;
  KWO_MEMINT panel = row_work > 0 ? kGemmPanelWork * threads / row_work : rows;
  if (panel < kGemmPanelRows) panel = kGemmPanelRows;
  if ((mode & 2) || !qa || qa->n_dim != 2 || qa->dim[1] != rows || panel >= rows) {
    run(argc, argv, argk);
    return;
  }
  KWO_VARIABLE rv = *res, qv = *Q;
  KWO_ARRAY rpart = *ra, qpart = *qa;
  rv.value.arr = &rpart;
  qv.value.arr = &qpart;
  qv.flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  argv[0] = &rv;
  argv[1] = &qv;
  for (KWO_MEMINT j = 0; j < rows; j += panel) {
    if (j) KWO_InterruptCheck();
    const KWO_MEMINT n = rows - j < panel ? rows - j : panel;
    rpart.data = ra->data + j * ra->dim[0] * ra->elt_len;
    qpart.data = qa->data + j * inner * qa->elt_len;
    rpart.dim[1] = qpart.dim[1] = n;
    rpart.n_elts = ra->dim[0] * n;
    qpart.n_elts = inner * n;
    rpart.arr_len = rpart.n_elts * ra->elt_len;
    qpart.arr_len = qpart.n_elts * qa->elt_len;
    run(argc, argv, argk);
  }
}

}  // namespace

extern "C" KWO_VARIABLE *KWO_MatrixMultiply(KWO_VARIABLE *a, KWO_VARIABLE *b, int poundpound, int tmode, int nan,
                                            int noblas, KWO_TPOOL_PARAMS *tp) {
  if (a->type == TYP_UNDEFINED) KWO_Message(KWO_M_UNDEFVAR, MSG_LONGJMP, KWO_VarName(a));
  if (b->type == TYP_UNDEFINED) KWO_Message(KWO_M_UNDEFVAR, MSG_LONGJMP, KWO_VarName(b));
  if (KWO_ObjHasOverloads(a) || KWO_ObjHasOverloads(b)) {
    KWO_VARIABLE *r = KWO_Gettmp();
    KWO_OverloadBinaryCall(a, b, r, 0, 0, 0, 0, 0, poundpound ? "_OVERLOADPOUNDPOUND" : "_OVERLOADPOUND", nullptr);
    return r;
  }
  auto simple = [](KWO_VARIABLE *v) {
    if ((v->flags & (VAR_FILE | VAR_STRUCT)) || v->type == TYP_POINTER || v->type == TYP_OBJREF ||
        v->type == TYP_STRUCT)
      KWO_VarEnsureSimple(v);
  };
  simple(a);
  simple(b);
  bool avec = is_vector_operand(a), bvec = is_vector_operand(b);
  int rtype = KWO_BinOpResultType[KWO_BINOP_PAIR(a->type, b->type)];
  if (a->type == TYP_STRING && b->type == TYP_STRING) KWO_Message(KWO_M_NOSTRING, MSG_LONGJMP, KWO_VarName(a));
  if (rtype == TYP_BYTE || rtype == TYP_INT) rtype = TYP_LONG;
  else if (rtype == TYP_UINT) rtype = TYP_ULONG;
  if (!g_mm_rows[0][rtype]) KWO_VarEnsureSimple(a->type == rtype ? b : a);
  const int nan_on = nan && is_float_type(rtype);
  KWO_SYSRTN_GENERIC gemm = nullptr;
  if (!noblas && is_float_type(rtype)) gemm = blas_gemm_entry();
  const bool out_t = (tmode == 3 && !avec && !bvec && !gemm);
  if (out_t) tmode = 0;
  KWO_VARIABLE *Pv = (poundpound || out_t) ? b : a;
  KWO_VARIABLE *Qv = (poundpound || out_t) ? a : b;
  bool pvec = (Pv == a) ? avec : bvec, qvec = (Qv == a) ? avec : bvec;
  // Bit 0 belongs to the ATRANSPOSE operand (the first), bit 1 to the second.
  const bool swapped = poundpound || out_t;
  const int ptb = swapped ? 2 : 1, qtb = swapped ? 1 : 2;
  bool pt = (tmode & ptb) != 0, qt = (tmode & qtb) != 0;

  TmpGuard gp, gq;
  KWO_VARIABLE *P = in_type(Pv, rtype, nan_on);
  if (P != Pv && (P->flags & VAR_TEMPORARY)) gp.v = P;
  KWO_VARIABLE *Q = (Pv == Qv) ? P : in_type(Qv, rtype, nan_on);
  if (Q != Qv && Q != P && (Q->flags & VAR_TEMPORARY)) gq.v = Q;

  auto extents = [](KWO_VARIABLE *v, KWO_MEMINT &c, KWO_MEMINT &r, bool &one_d) {
    if (v->flags & VAR_ARRAY) {
      const KWO_ARRAY *ar = v->value.arr;
      c = ar->dim[0];
      r = ar->n_dim >= 2 ? ar->dim[1] : 1;
      one_d = ar->n_dim == 1;
    } else {
      c = r = 1;
      one_d = true;
    }
  };
  KWO_MEMINT p, pp, q, qq;
  bool p1, q1;
  extents(P, p, pp, p1);
  extents(Q, q, qq, q1);
  if (pt && pvec) {
    std::swap(p, pp);
    p1 = (pp == 1);
    pt = false;
  }
  if (qt && qvec) {
    std::swap(q, qq);
    q1 = (qq == 1);
    qt = false;
  }
  const KWO_MEMINT pn = p * pp, qn = q * qq;
  if (p1) {
    pp = 1;
    if (q1) {
      qq = qn;
      q = 1;
    } else if (q != 1) {
      pp = pn;
      p = 1;
    }
  } else if (q1) {
    if (pp == 1) {
      qq = qn;
      q = 1;
    } else {
      qq = 1;
    }
  }
  const KWO_MEMINT pin = pt ? p : pp, qin = qt ? qq : q;
  if (pin != qin) KWO_Message(KWO_M_MAT_MULT_INCOMPAT, MSG_LONGJMP, KWO_VarName(Pv), KWO_VarName(Qv));
  const KWO_MEMINT pout = pt ? pp : p, qout = qt ? q : qq;
  KWO_MEMINT dims[2] = {pout, qout};
  if (out_t) std::swap(dims[0], dims[1]);
  KWO_VARIABLE *res;
  const int init = (qt && !pt) ? KWO_ARR_INI_ZERO : KWO_ARR_INI_NOP;
  char *rd = KWO_MakeTempArray(rtype, 2, dims, init, &res);
  const int mode = (pt ? 1 : 0) | (qt ? 2 : 0);

  if (gemm) {
    call_gemm(gemm, res, P, Q, mode, pvec, qvec, p, pp, q, qq, tp);
    return res;
  }
  if (pout == 0 || qout == 0) return res;
  char *pd, *qd;
  KWO_MEMINT n;
  KWO_VarGetData(P, &n, &pd, 0);
  KWO_VarGetData(Q, &n, &qd, 0);
  MmWork w{rtype, p, pp, q, qq, q, out_t ? qout : 1, out_t ? 1 : pout, pd, qd, rd, mode, true};
  const KWO_MEMINT esz = KWO_TypeSizeFunc(rtype);
  const KWO_MEMINT rows = (mode == 2) ? q : qq;
  MmK k = reinterpret_cast<MmK>(g_mm_rows[mode][rtype]);
  int nt = pool_threads();
  if (nt > 1 && KWO_TpoolUseThreads(p * pp * qq, tp)) {
    if (nt > rows) nt = static_cast<int>(rows);
    KWO_LONG64 rpt = 0;
    KWO_TpoolChunkSize(esz, pout, rows, &nt, &rpt);
    if (nt > 1 && rpt > 0) {
      MmWork local[8];
      KWO_VARIABLE *scratch = nullptr;
      MmWork *ws = reinterpret_cast<MmWork *>(
          KWO_GetScratchOnThreshold(reinterpret_cast<char *>(local), 8, nt, sizeof(MmWork), &scratch));
      TmpGuard gs{scratch};
      KWO_MEMINT done = 0;
      for (int t = 0; t < nt; t++) {
        ws[t] = w;
        const KWO_MEMINT share = (t == nt - 1) ? rows - done : rpt;
        ws[t].Q = qd + (mode == 2 ? done : done * w.q_rowlen) * esz;
        ws[t].R = rd + done * w.rrs * esz;
        if (mode == 2) ws[t].q = share;
        else ws[t].qq = share;
        done += share;
      }
      KWO_TpoolDoWork(mm_thread_fcn, nt, ws, sizeof(MmWork), nullptr, MSG_LONGJMP, nullptr);
      KWO_InterruptCheck();
      return res;
    }
  }
  k(&w);
  KWO_InterruptCheck();
  return res;
}

extern "C" KWO_VARIABLE *KWO_OpMatrixMultiply(KWO_VARIABLE *left, KWO_VARIABLE *right, int transpose) {
  KWO_VARIABLE *r = KWO_MatrixMultiply(left, right, transpose, 0, 0, 0, nullptr);
  if (left != r && (left->flags & VAR_TEMPORARY)) KWO_Deltmp(left);
  if (right != left && right != r && (right->flags & VAR_TEMPORARY)) KWO_Deltmp(right);
  return r;
}

extern "C" void KWO_MatrixMult_d(KWO_MEMINT nCols, KWO_MEMINT inner, KWO_MEMINT nRows, const double *P, const double *Q,
                                 double *R) {
  MmWork w{TYP_DOUBLE, nCols, inner, inner, nRows, inner, 1, nCols,
           reinterpret_cast<char *>(const_cast<double *>(P)), reinterpret_cast<char *>(const_cast<double *>(Q)),
           reinterpret_cast<char *>(R), 0, false};
  if (nRows > 0) mm0<double>(&w);
}

extern "C" void KWO_MatrixMult(KWO_MEMINT nCols, KWO_MEMINT inner, KWO_MEMINT nRows, const float *P, const float *Q,
                               float *R) {
  MmWork w{TYP_FLOAT, nCols, inner, inner, nRows, inner, 1, nCols,
           reinterpret_cast<char *>(const_cast<float *>(P)), reinterpret_cast<char *>(const_cast<float *>(Q)),
           reinterpret_cast<char *>(R), 0, false};
  if (nRows > 0) mm0<float>(&w);
}

namespace {
KWO_VARIABLE *matrix_multiply_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  MmKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_mm_kw, pargs, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  const int mode = (kw.atranspose ? 1 : 0) | (kw.btranspose ? 2 : 0);
  return KWO_MatrixMultiply(pargs[0], pargs[1], 0, mode, kw.nan, kw.noblas, &kw.tp);
}
}  // namespace

void kwo_arrays_register_matmul(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(matrix_multiply_rtn), "MATRIX_MULTIPLY", 2, 2,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}

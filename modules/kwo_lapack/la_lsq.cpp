// Least squares (four methods), least squares with equality constraints,
// the Gauss-Markov linear model and the singular value decomposition.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "la_glue.h"

namespace kwo_lapack {
namespace {

struct Kw {
  int kw_free;
  int double_given;
  KWO_LONG dbl;
  KWO_LONG divide_conquer;
  // Zero when the keyword is absent, which selects the gels branch of least_squares.
  KWO_LONG method;
  KWO_VARIABLE *rank;
  double rcondition;
  KWO_VARIABLE *residual;
  KWO_VARIABLE *status;
  KWO_VARIABLE *workspace;
};

enum : unsigned short { K_LS = 1, K_LSE = 2, K_GM = 4, K_SVD = 8 };

// STATUS has the mask 0xff, like DOUBLE, because the four routines here all accept it; the other
// entries name the routines they belong to.
KWO_KWDEF keywords[] = {
    {"DIVIDE_CONQUER", TYP_LONG, K_SVD, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, divide_conquer)},
    {"DOUBLE", TYP_LONG, 0xff, KWO_KWF_ZERO, KWO_KW_GIVEN2(Kw, double_given), KWO_KW_OFFSETOF2(Kw, dbl)},
    {"METHOD", TYP_LONG, K_LS, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, method)},
    {"RANK", TYP_UNDEFINED, K_LS, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, rank)},
    {"RCONDITION", TYP_DOUBLE, K_LS, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, rcondition)},
    {"RESIDUAL", TYP_UNDEFINED, K_LS | K_LSE, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, residual)},
    {"STATUS", TYP_UNDEFINED, 0xff, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, status)},
    {"WORKSPACE", TYP_UNDEFINED, K_SVD, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, workspace)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct Call {
  Kw kw{};
  KWO_VARIABLE *a[4] = {};
  Call(int argc, KWO_VARIABLE *argv[], char *argk, int mask) {
    KWO_KWProcessByOffset(argc, argv, argk, keywords, a, mask, &kw);
  }
};

// argument_check comes first because the next step already reads the array descriptor.
void two_dim_check(KWO_VARIABLE *a) {
  argument_check(a);
  if (a->value.arr->n_dim != 2) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(a));
}

// INFO < 0 after any call is an internal error, whether STATUS is given or not.
void check_negative(la_int info) {
  // LAPACK returns -4 when it refuses its fourth argument. A positive info is a numerical outcome
  // and passes through to report_status.
  if (info < 0) KWO_MessageFromBlock(g_block, M_OPTION_BADVAL, MSG_LONGJMP, static_cast<int>(info));
}

// The squared modulus without a square root: 3+4i gives 25. A real value is widened to a complex
// one with a zero imaginary part, so one expression serves the four types and the result is real.
template <typename T>
real_t<T> abs2(const T &v) {
  return std::norm(std::complex<real_t<T>>(v));
}

// One precision's least-squares drivers; rwork is ignored for real types.
template <typename T>
struct Drv {
  using R = real_t<T>;
  // Sizes come by value and are passed on by address, as Fortran expects. In each wrapper held
  // ends on return, so the checks that callers make on info run outside it.
  static void gels(la_int m, la_int n, la_int nrhs, T *a, la_int lda, T *b, la_int ldb, T *w, la_int lw, la_int *info) {
    const LibraryFlags held;
    if constexpr (std::is_same_v<T, float>) sgels_("N", &m, &n, &nrhs, a, &lda, b, &ldb, w, &lw, info, 1);
    else if constexpr (std::is_same_v<T, double>) dgels_("N", &m, &n, &nrhs, a, &lda, b, &ldb, w, &lw, info, 1);
    else if constexpr (std::is_same_v<T, la_c>) cgels_("N", &m, &n, &nrhs, a, &lda, b, &ldb, w, &lw, info, 1);
    else zgels_("N", &m, &n, &nrhs, a, &lda, b, &ldb, w, &lw, info, 1);
  }
  // The branches are chosen at compile time because the signatures differ: the complex drivers
  // take rw before info and the real ones have no such argument. Callers pass null for it with
  // real types.
  static void gelsy(la_int m, la_int n, la_int nrhs, T *a, la_int lda, T *b, la_int ldb, la_int *jpvt, R rc,
                    la_int *rank, T *w, la_int lw, R *rw, la_int *info) {
    const LibraryFlags held;
    if constexpr (std::is_same_v<T, float>) sgelsy_(&m, &n, &nrhs, a, &lda, b, &ldb, jpvt, &rc, rank, w, &lw, info);
    else if constexpr (std::is_same_v<T, double>) dgelsy_(&m, &n, &nrhs, a, &lda, b, &ldb, jpvt, &rc, rank, w, &lw, info);
    else if constexpr (std::is_same_v<T, la_c>) cgelsy_(&m, &n, &nrhs, a, &lda, b, &ldb, jpvt, &rc, rank, w, &lw, rw, info);
    else zgelsy_(&m, &n, &nrhs, a, &lda, b, &ldb, jpvt, &rc, rank, w, &lw, rw, info);
  }
  static void gelss(la_int m, la_int n, la_int nrhs, T *a, la_int lda, T *b, la_int ldb, R *s, R rc, la_int *rank,
                    T *w, la_int lw, R *rw, la_int *info) {
    const LibraryFlags held;
    if constexpr (std::is_same_v<T, float>) sgelss_(&m, &n, &nrhs, a, &lda, b, &ldb, s, &rc, rank, w, &lw, info);
    else if constexpr (std::is_same_v<T, double>) dgelss_(&m, &n, &nrhs, a, &lda, b, &ldb, s, &rc, rank, w, &lw, info);
    else if constexpr (std::is_same_v<T, la_c>) cgelss_(&m, &n, &nrhs, a, &lda, b, &ldb, s, &rc, rank, w, &lw, rw, info);
    else zgelss_(&m, &n, &nrhs, a, &lda, b, &ldb, s, &rc, rank, w, &lw, rw, info);
  }
  static void gelsd(la_int m, la_int n, la_int nrhs, T *a, la_int lda, T *b, la_int ldb, R *s, R rc, la_int *rank,
                    T *w, la_int lw, R *rw, la_int *iw, la_int *info) {
    const LibraryFlags held;
    if constexpr (std::is_same_v<T, float>) sgelsd_(&m, &n, &nrhs, a, &lda, b, &ldb, s, &rc, rank, w, &lw, iw, info);
    else if constexpr (std::is_same_v<T, double>) dgelsd_(&m, &n, &nrhs, a, &lda, b, &ldb, s, &rc, rank, w, &lw, iw, info);
    else if constexpr (std::is_same_v<T, la_c>) cgelsd_(&m, &n, &nrhs, a, &lda, b, &ldb, s, &rc, rank, w, &lw, rw, iw, info);
    else zgelsd_(&m, &n, &nrhs, a, &lda, b, &ldb, s, &rc, rank, w, &lw, rw, iw, info);
  }
  static void gglse(la_int m, la_int n, la_int p, T *a, la_int lda, T *b, la_int ldb, T *c, T *d, T *x, T *w, la_int lw,
                    la_int *info) {
    const LibraryFlags held;
    if constexpr (std::is_same_v<T, float>) sgglse_(&m, &n, &p, a, &lda, b, &ldb, c, d, x, w, &lw, info);
    else if constexpr (std::is_same_v<T, double>) dgglse_(&m, &n, &p, a, &lda, b, &ldb, c, d, x, w, &lw, info);
    else if constexpr (std::is_same_v<T, la_c>) cgglse_(&m, &n, &p, a, &lda, b, &ldb, c, d, x, w, &lw, info);
    else zgglse_(&m, &n, &p, a, &lda, b, &ldb, c, d, x, w, &lw, info);
  }
  static void ggglm(la_int n, la_int m, la_int p, T *a, la_int lda, T *b, la_int ldb, T *d, T *x, T *y, T *w, la_int lw,
                    la_int *info) {
    const LibraryFlags held;
    if constexpr (std::is_same_v<T, float>) sggglm_(&n, &m, &p, a, &lda, b, &ldb, d, x, y, w, &lw, info);
    else if constexpr (std::is_same_v<T, double>) dggglm_(&n, &m, &p, a, &lda, b, &ldb, d, x, y, w, &lw, info);
    else if constexpr (std::is_same_v<T, la_c>) cggglm_(&n, &m, &p, a, &lda, b, &ldb, d, x, y, w, &lw, info);
    else zggglm_(&n, &m, &p, a, &lda, b, &ldb, d, x, y, w, &lw, info);
  }
  // Two job characters mean two hidden Fortran lengths at the end of the argument list.
  static void gesvd(const char *ju, const char *jv, la_int m, la_int n, T *a, la_int lda, R *s, T *u, la_int ldu, T *vt,
                    la_int ldvt, T *w, la_int lw, R *rw, la_int *info) {
    const LibraryFlags held;
    if constexpr (std::is_same_v<T, float>) sgesvd_(ju, jv, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, w, &lw, info, 1, 1);
    else if constexpr (std::is_same_v<T, double>) dgesvd_(ju, jv, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, w, &lw, info, 1, 1);
    else if constexpr (std::is_same_v<T, la_c>) cgesvd_(ju, jv, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, w, &lw, rw, info, 1, 1);
    else zgesvd_(ju, jv, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, w, &lw, rw, info, 1, 1);
  }
  static void gesdd(const char *jz, la_int m, la_int n, T *a, la_int lda, R *s, T *u, la_int ldu, T *vt, la_int ldvt,
                    T *w, la_int lw, R *rw, la_int *iw, la_int *info) {
    const LibraryFlags held;
    if constexpr (std::is_same_v<T, float>) sgesdd_(jz, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, w, &lw, iw, info, 1);
    else if constexpr (std::is_same_v<T, double>) dgesdd_(jz, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, w, &lw, iw, info, 1);
    else if constexpr (std::is_same_v<T, la_c>) cgesdd_(jz, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, w, &lw, rw, iw, info, 1);
    else zgesdd_(jz, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, w, &lw, rw, iw, info, 1);
  }
};

// A workspace query then the real call: call(work, lwork) runs the driver.
template <typename T, typename F>
la_int query_and_run(Owned &own, F &&call, la_int *answered = nullptr) {
  // The first run passes length -1, and the driver answers with its preferred size in q without
  // touching the matrices. Whatever else the callable does, such as reporting or storing a status,
  // therefore happens twice.
  T q{};
  call(&q, static_cast<la_int>(-1));
  // At least one element, so that the second run is never taken for another query or given an
  // empty workspace.
  const la_int lw = std::max<la_int>(workspace_size(q), 1);
  if (answered) *answered = lw;
  T *work = reinterpret_cast<T *>(own.scratch(lw, sizeof(T)));
  call(work, lw);
  return lw;
}

// Fits on working copies: B goes in as the right-hand sides and comes back with the solution in
// its first n rows, and in a tall full-rank fit with the residual components below them. The
// switch picks the driver, and X, the residual and the rank are then drawn from B and *rank.
template <typename T>
KWO_VARIABLE *least_squares(Call &c, Owned &own, int t, KWO_VARIABLE *a, KWO_VARIABLE *b, la_int m, la_int n,
                            la_int nrhs) {
  using R = real_t<T>;
  const int r = real_type(t);
  // The drivers use B for m rows of input and n rows of output, so its columns must be spaced by
  // the larger of the two.
  const la_int q = std::min(m, n), ldb = std::max(m, n);
  const bool b1 = b->value.arr->n_dim == 1;
  la_int rank_local = 0, *rank = &rank_local;
  RealOutput<R> residual(nrhs);
  R *res = residual.data();
  KWO_VARIABLE *aw = own.work_copy(a, t), *bt = own.work_copy(b, t);
  // Copies for the residual of a rank-deficient fit, made only when wanted.
  KWO_VARIABLE *a_keep = c.kw.residual ? own.work_copy(a, t) : nullptr;
  // The driver overwrites both matrices, so these have to be made before the switch.
  KWO_VARIABLE *b_keep = c.kw.residual ? own.work_copy(b, t) : nullptr;
  T *B = data_of<T>(bt);
  if (m < n) {
    KWO_VARIABLE *big = own.vector(t, n * nrhs);
    T *d = data_of<T>(big);
    // Spreads the columns to the wider spacing. With m = 2 and n = 3, the second column moves from
    // offset 2 to offset 3, which leaves room for a third solution row in each.
    for (la_int j = 0; j < nrhs; ++j) std::copy(B + j * m, B + j * m + m, d + j * n);
    B = d;
  }
  T *A = data_of<T>(aw);
  const R rc = static_cast<R>(c.kw.rcondition);
  la_int info = 0;
  const int method = static_cast<int>(c.kw.method);
  auto after = [&]() { check_negative(info); };
  switch (method) {
    case 0:
      query_and_run<T>(own, [&](T *w, la_int lw) {
        // gels assumes full rank and does not estimate it, so the line below records q as the
        // rank. That also steers the residual step to the full-rank formula.
        Drv<T>::gels(m, n, nrhs, A, m, B, ldb, w, lw, &info);
        *rank = q;
        after();
      });
      break;
    case 1: {
      // gelsy reads jpvt as well as writing it: a zero entry marks a column that is free to be
      // pivoted.
      la_int *jpvt = data_of<la_int>(own.vector(TYP_LONG64, n));
      R *rw = is_complex_v<T> ? reinterpret_cast<R *>(own.scratch(2 * n, sizeof(R))) : nullptr;
      query_and_run<T>(own, [&](T *w, la_int lw) {
        Drv<T>::gelsy(m, n, nrhs, A, m, B, ldb, jpvt, rc, rank, w, lw, rw, &info);
        after();
      });
      break;
    }
    case 2: {
      // The driver must have room for the singular values, though they are not returned: only the
      // rank derived from them is used.
      R *s = reinterpret_cast<R *>(own.scratch(q, sizeof(R)));
      R *rw = is_complex_v<T> ? reinterpret_cast<R *>(own.scratch(5 * q, sizeof(R))) : nullptr;
      query_and_run<T>(own, [&](T *w, la_int lw) {
        Drv<T>::gelss(m, n, nrhs, A, m, B, ldb, s, rc, rank, w, lw, rw, &info);
        after();
      });
      break;
    }
    // This is METHOD 3: la_least_squares has refused anything outside 0 to 3.
    default: {
      R *s = reinterpret_cast<R *>(own.scratch(q, sizeof(R)));
      // q / 26 is an integer division. For q = 100 it gives 3, log2(4) is 2 and iw gets 100 * (3 *
      // 2 + 11) = 1700 elements. For q below 26 the logarithm is 0 and the lower limit of 1
      // applies.
      const la_int nlvl = std::max<la_int>(1, static_cast<la_int>(std::ceil(std::log2(1.0 + static_cast<double>(q / 26)))));
      la_int *iw = reinterpret_cast<la_int *>(own.scratch(q * (3 * nlvl + 11), sizeof(la_int)));
      R *rw = nullptr;
      // The workspace query sizes w alone, so the real array is computed by hand. With m = n =
      // 100, nlvl = 2 and nrhs = 1 it is 76 * 100 + 75 + 676 = 8351 elements.
      if (is_complex_v<T>)
        rw = reinterpret_cast<R *>(own.scratch((8 * nlvl + 60) * q + 75 * nrhs + std::max<la_int>(676, n * (1 + nrhs) + 2 * nrhs),
                                               sizeof(R)));
      query_and_run<T>(own, [&](T *w, la_int lw) {
        Drv<T>::gelsd(m, n, nrhs, A, m, B, ldb, s, rc, rank, w, lw, rw, iw, &info);
        after();
      });
    }
  }
  // check_negative has already dealt with a negative info inside the callable, so what arrives
  // here is zero or positive.
  report_status(info, c.kw.status, M_NO_CONVERGE);
  // X: the first n rows of each right-hand side, in the language's order.
  KWO_VARIABLE *x = nullptr;
  const KWO_MEMINT dims[2] = {b1 ? n : nrhs, n};
  T *X = reinterpret_cast<T *>(KWO_MakeTempArray(t, b1 ? 1 : 2, dims, KWO_ARR_INI_ZERO, &x));
  own.add(x);
  // Turns column order into the language's order. With two right-hand sides, row 1 of the first
  // solution goes from B[1] to X[2]. A one-dimensional B gives a plain vector with stride 1.
  for (la_int j = 0; j < nrhs; ++j)
    for (la_int i = 0; i < n; ++i) X[i * (b1 ? 1 : nrhs) + j] = B[j * ldb + i];
  if (c.kw.residual) {
    // Below full rank, the trailing rows of B do not hold the whole residual, so the shortcut in
    // the other branch would be wrong. A full-rank fit with m <= n meets its equations exactly,
    // and neither branch applies.
    if (*rank < q) {
      // A rank-deficient fit: the residual is computed from the data.
      const T *Ak = data_of<T>(a_keep), *Bk = data_of<T>(b_keep);
      for (la_int j = 0; j < nrhs; ++j) {
        R sum = 0;
        for (la_int i = 0; i < m; ++i) {
          T v = Bk[j * m + i];
          // B holds the solution by now, which is why the right-hand side is read from b_keep. Its
          // columns are m apart, while those of B are ldb apart.
          for (la_int k = 0; k < n; ++k) v -= Ak[k * m + i] * B[j * ldb + k];
          sum += abs2(v);
        }
        res[j] = sum;
      }
    } else if (m > n) {
      for (la_int j = 0; j < nrhs; ++j) {
        R sum = 0;
        // The orthogonal transformation keeps lengths, so these rows carry the part that the fit
        // cannot reach. With m = 5 and n = 3 the sum takes elements 3 and 4 of the column.
        for (la_int i = n; i < m; ++i) sum += abs2(B[j * ldb + i]);
        res[j] = sum;
      }
    }
  }
  // The shape of B decides here, not the count: a two-dimensional B with a single right-hand side
  // gives a one-element vector.
  residual.store(own, c.kw.residual, r, b1);
  if (c.kw.rank) {
    KWO_ALLTYPES v;
    v.l64 = *rank;
    KWO_StoreScalar(c.kw.rank, TYP_LONG64, &v);
  }
  // Until this point own holds x and answers for it; releasing it last lets the result outlive
  // own.
  own.release(x);
  return x;
}

}  // namespace

KWO_VARIABLE *la_least_squares(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_LS);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0], *b = c.a[1];
  two_dim_check(a);
  // The second dimension counts the equations and the first the unknowns. The working copy has
  // them the other way round, which is why m is its leading dimension.
  const la_int m = a->value.arr->dim[1], n = a->value.arr->dim[0];
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl);
  const la_int nrhs = rhs_check(b, m);
  if (c.kw.method < 0 || c.kw.method > 3) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "METHOD");
  Owned own;
  KWO_VARIABLE *x = nullptr;
  dispatch(t, [&](auto *p) { x = least_squares<std::remove_pointer_t<decltype(p)>>(c, own, t, a, b, m, n, nrhs); });
  return x;
}

// Finds the x that minimises |c - Ax| while Bx = d holds exactly. gglse overwrites its four
// inputs, so it works on copies, and the transformed c then yields the residual.
KWO_VARIABLE *la_least_square_equality(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_LSE);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0], *b = c.a[1], *cv = c.a[2], *dv = c.a[3];
  two_dim_check(a);
  const la_int m = a->value.arr->dim[1], n = a->value.arr->dim[0];
  argument_check(b);
  const KWO_ARRAY *ba = b->value.arr;
  if (ba->n_dim > 2) KWO_MessageVarError(KWO_M_ARRAY_ONLY1OR2DIM, b, MSG_LONGJMP);
  if (ba->dim[0] != n)
    KWO_Message(KWO_M_COUNT_MISMATCH, MSG_LONGJMP, ba->n_dim == 1 ? "elements in B" : "columns in B", "columns in A");
  // A one-dimensional B is a single constraint with n coefficients.
  const la_int p = ba->n_dim == 1 ? 1 : ba->dim[1];
  // There may be no more constraints than unknowns, and equations and constraints together must be
  // enough to fix x. With m = 4 and p = 1, n = 5 is accepted and n = 6 is refused.
  if (!(p <= n && n <= m + p))
    KWO_Message(KWO_M_INCOMPAT_DIM, MSG_LONGJMP, "A(n,m) and B(n,p). Dimensions must obey p <= n <= m+p");
  vector_check(cv, m);
  vector_check(dv, p);
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl);
  const int r = real_type(t);
  Owned own;
  KWO_VARIABLE *aw = own.work_copy(a, t), *bw = own.work_copy(b, t);
  // Private copies, because a plain conversion may hand back the argument itself and the driver
  // would then destroy the caller's vectors.
  KWO_VARIABLE *cw = own.private_copy(cv, t), *dw = own.private_copy(dv, t);
  KWO_VARIABLE *x = own.vector(t, n);
  dispatch(t, [&](auto *ptr) {
    using T = std::remove_pointer_t<decltype(ptr)>;
    using R = real_t<T>;
    la_int info = 0;
    query_and_run<T>(own, [&](T *w, la_int lw) {
      Drv<T>::gglse(m, n, p, data_of<T>(aw), m, data_of<T>(bw), p, data_of<T>(cw), data_of<T>(dw), data_of<T>(x), w,
                    lw, &info);
      report_status(info, c.kw.status, M_SINGULAR);
    });
    if (c.kw.residual) {
      R sum = 0;
      const T *C = data_of<T>(cw);
      // With m = 4, n = 3 and p = 1, elements 2 and 3 are summed. When n equals m + p the range is
      // empty and the residual is 0.
      for (la_int i = n - p; i < m; ++i) sum += abs2(C[i]);
      store_real(c.kw.residual, r, static_cast<double>(sum));
    }
  });
  own.release(x);
  return x;
}

// Finds x and y with d = Ax + By and y as short as possible. x is the result, and y goes out
// through the fourth argument.
KWO_VARIABLE *la_gm_linear_model(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_GM);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0], *b = c.a[1], *dv = c.a[2], *y_arg = c.a[3];
  two_dim_check(a);
  const la_int m = a->value.arr->dim[0], n = a->value.arr->dim[1];
  // Called for its check that B has n rows. Its count is not used, as p is read from the
  // dimensions below.
  rhs_check(b, n);
  const la_int p = b->value.arr->n_dim == 1 ? 1 : b->value.arr->dim[0];
  if (!(m <= n && n <= m + p))
    KWO_Message(KWO_M_INCOMPAT_DIM, MSG_LONGJMP, "A(m,n) and B(p,n). Dimensions must obey m <= n <= m+p");
  vector_check(dv, n);
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl);
  Owned own;
  KWO_VARIABLE *aw = own.work_copy(a, t), *bw = own.work_copy(b, t), *dw = own.private_copy(dv, t);
  KWO_VARIABLE *x = own.vector(t, m);
  KWO_VARIABLE *y = own.vector(t, p);
  // STATUS is stored after the workspace query: when it names Y, Y waits.
  void *ydata = own.attach(y, y_arg, {c.kw.status});
  dispatch(t, [&](auto *ptr) {
    using T = std::remove_pointer_t<decltype(ptr)>;
    la_int info = 0;
    query_and_run<T>(own, [&](T *w, la_int lw) {
      Drv<T>::ggglm(n, m, p, data_of<T>(aw), n, data_of<T>(bw), n, data_of<T>(dw), data_of<T>(x),
                    static_cast<T *>(ydata), w, lw, &info);
      report_status(info, c.kw.status, M_SINGULAR);
    });
  });
  // Has to follow the last store to STATUS, so that a variable named for both ends up with y.
  own.attach_pending();
  own.release(x);
  return x;
}

// One factor is square, of order min(m, n), and gets its own array. The other has the shape of A
// and is written over the working copy. Both are then brought into the language's order, and V is
// conjugated if complex.
void la_svd(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_SVD);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0], *w_arg = c.a[1], *u_arg = c.a[2], *v_arg = c.a[3];
  two_dim_check(a);
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl);
  const int r = real_type(t);
  Owned own;
  KWO_VARIABLE *aw = own.work_copy(a, t);
  // Taken from the working copy, so m is the library's row count and not the first dimension of
  // the argument.
  const la_int m = aw->value.arr->dim[0], n = aw->value.arr->dim[1], q = std::min(m, n);
  KWO_VARIABLE *wv = own.vector(r, q);
  // STATUS and WORKSPACE are stored after the workspace query: an output
  // they name, or one named twice, waits for the library.
  void *wdata = own.attach(wv, w_arg, {c.kw.status, c.kw.workspace});
  // The square factor is made here and handed over at once (or after the
  // library, as above); the other comes back in the working copy of A.
  const bool wide = m < n;
  // A 3 by 5 matrix is wide: U is 3 by 3 and lands here, while the 3 rows of Vᴴ overwrite A. For 5
  // by 3, Vᴴ is the 3 by 3 factor and U overwrites A.
  const KWO_MEMINT sq[2] = {wide ? m : n, wide ? m : n};
  KWO_VARIABLE *square = nullptr;
  KWO_MakeTempArray(t, 2, sq, KWO_ARR_INI_ZERO, &square);
  own.add(square);
  void *sqdata = own.attach(square, wide ? u_arg : v_arg, {w_arg, c.kw.status, c.kw.workspace});
  const bool dc = c.kw.divide_conquer != 0;
  dispatch(t, [&](auto *ptr) {
    using T = std::remove_pointer_t<decltype(ptr)>;
    using R = real_t<T>;
    T *A = data_of<T>(aw);
    T *U = wide ? static_cast<T *>(sqdata) : nullptr, *VT = wide ? nullptr : static_cast<T *>(sqdata);
    T dummy{};
    // The factor that overwrites A has no array of its own. The driver does not reference that
    // argument, so one element is enough to give it a valid address.
    if (!U) U = &dummy;
    if (!VT) VT = &dummy;
    R *rw = nullptr;
    la_int *iw = nullptr;
    if (dc) {
      iw = reinterpret_cast<la_int *>(own.scratch(8 * q, sizeof(la_int)));
      // The size LAPACK documents for the complex divide-and-conquer driver.
      if (is_complex_v<T>) rw = reinterpret_cast<R *>(own.scratch(q * std::max(5 * q + 7, 2 * std::max(m, n) + 2 * q + 1), sizeof(R)));
    } else if (is_complex_v<T>) {
      rw = reinterpret_cast<R *>(own.scratch(5 * q, sizeof(R)));
    }
    la_int info = 0, used = 0;
    query_and_run<T>(
        own,
        [&](T *w, la_int lw) {
          // Job "O" makes gesdd choose by shape which factor overwrites A, in the same way as wide
          // does. gesvd has to be told for each factor, hence the swapped letters below.
          if (dc) Drv<T>::gesdd("O", m, n, A, m, static_cast<R *>(wdata), U, m, VT, n, w, lw, rw, iw, &info);
          else Drv<T>::gesvd(wide ? "S" : "O", wide ? "O" : "S", m, n, A, m, static_cast<R *>(wdata), U, m, VT, n, w, lw, rw, &info);
          // A negative length marks the query run, the one time when w[0] holds the size the
          // library asks for. The real run leaves WORKSPACE alone.
          if (lw < 0 && c.kw.workspace) {
            KWO_ALLTYPES v;
            v.l64 = workspace_size(*w);
            KWO_StoreScalar(c.kw.workspace, TYP_LONG64, &v);
          }
          report_status(info, c.kw.status, M_NO_CONVERGE);
        },
        &used);
  });
  // Outputs held back because of a shared name are attached now, after the last stores to STATUS
  // and WORKSPACE.
  own.attach_pending();
  // The working copy holds U's columns (tall) or Vᴴ's rows (wide).
  hand_over(own, aw, wide ? v_arg : u_arg);
  // U is in column order and has to be transposed. Vᴴ needs no such step: read in the language's
  // order, its storage is already V, apart from the conjugation below.
  KWO_VarCopy(transposed(u_arg), u_arg);
  if (t == TYP_COMPLEX || t == TYP_DCOMPLEX) {
    // Fetched from the argument after the factor has been put there, whichever of the two arrays
    // it came from.
    KWO_ARRAY *va = v_arg->value.arr;
    dispatch(t, [&](auto *ptr) {
      using T = std::remove_pointer_t<decltype(ptr)>;
      // Real types are compiled here too but have nothing to conjugate, so the loop exists for the
      // complex ones alone.
      T *v = reinterpret_cast<T *>(va->data);
      if constexpr (is_complex_v<T>)
        for (KWO_MEMINT i = 0; i < va->n_elts; ++i) v[i] = std::conj(v[i]);
    });
  }
}

}  // namespace kwo_lapack

// LU solutions and inverses on LAPACK. A row-major matrix is LAPACK's
// column-major transpose: the factor of a^T solves a x = b with TRANS = 'T',
// and the inverse of a^T, read row by row, is the inverse of a.
#include "linear.h"

#include <cfloat>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <new>
#include <vector>

extern "C" {
// Fortran calling convention: scalars go by address and each character argument adds a hidden
// length at the end of the list, which is why the calls below end in one or two 1s. p is the
// routine's type prefix, T the element type and R its real type.
#define IMSLX_LAPACK(p, T, R)                                                                                     \
  void p##getrf_(const int *, const int *, T *, const int *, int *, int *);                                      \
  void p##getri_(const int *, T *, const int *, const int *, T *, const int *, int *);                           \
  void p##getrs_(const char *, const int *, const int *, const T *, const int *, const int *, T *, const int *,  \
                 int *, size_t);                                                                                 \
  R p##lange_(const char *, const int *, const int *, const T *, const int *, R *, size_t);
IMSLX_LAPACK(s, float, float)
IMSLX_LAPACK(d, double, double)
IMSLX_LAPACK(c, std::complex<float>, float)
IMSLX_LAPACK(z, std::complex<double>, double)
#undef IMSLX_LAPACK
void sgesvd_(const char *, const char *, const int *, const int *, float *, const int *, float *, float *,
             const int *, float *, const int *, float *, const int *, int *, size_t, size_t);
void dgesvd_(const char *, const char *, const int *, const int *, double *, const int *, double *, double *,
             const int *, double *, const int *, double *, const int *, int *, size_t, size_t);
// The complex forms take one more array than the real ones, a real workspace before info.
void cgesvd_(const char *, const char *, const int *, const int *, std::complex<float> *, const int *, float *,
             std::complex<float> *, const int *, std::complex<float> *, const int *, std::complex<float> *,
             const int *, float *, int *, size_t, size_t);
void zgesvd_(const char *, const char *, const int *, const int *, std::complex<double> *, const int *, double *,
             std::complex<double> *, const int *, std::complex<double> *, const int *, std::complex<double> *,
             const int *, double *, int *, size_t, size_t);
// The Cholesky family for symmetric or Hermitian matrices. The first character argument names the
// triangle that is read and written, and it must be the same in all calls that share a factor.
#define IMSLX_LAPACK_PO(p, T, R)                                                                                  \
  void p##potrf_(const char *, const int *, T *, const int *, int *, size_t);                                     \
  void p##potrs_(const char *, const int *, const int *, const T *, const int *, T *, const int *, int *, size_t); \
  void p##potri_(const char *, const int *, T *, const int *, int *, size_t);
IMSLX_LAPACK_PO(s, float, float)
IMSLX_LAPACK_PO(d, double, double)
IMSLX_LAPACK_PO(c, std::complex<float>, float)
IMSLX_LAPACK_PO(z, std::complex<double>, double)
#undef IMSLX_LAPACK_PO
void spocon_(const char *, const int *, const float *, const int *, const float *, float *, float *, int *, int *,
             size_t);
void dpocon_(const char *, const int *, const double *, const int *, const double *, double *, double *, int *, int *,
             size_t);
void cpocon_(const char *, const int *, const std::complex<float> *, const int *, const float *, float *,
             std::complex<float> *, float *, int *, size_t);
void zpocon_(const char *, const int *, const std::complex<double> *, const int *, const double *, double *,
             std::complex<double> *, double *, int *, size_t);
// jpvt is both input and output: nonzero entries on entry mark columns to be moved to the front,
// and on return it holds the column order, counted from 1.
void sgeqp3_(const int *, const int *, float *, const int *, int *, float *, float *, const int *, int *);
void dgeqp3_(const int *, const int *, double *, const int *, int *, double *, double *, const int *, int *);
void sormqr_(const char *, const char *, const int *, const int *, const int *, const float *, const int *,
             const float *, float *, const int *, float *, const int *, int *, size_t, size_t);
void dormqr_(const char *, const char *, const int *, const int *, const int *, const double *, const int *,
             const double *, double *, const int *, double *, const int *, int *, size_t, size_t);
void sgecon_(const char *, const int *, const float *, const int *, const float *, float *, float *, int *, int *,
             size_t);
void dgecon_(const char *, const int *, const double *, const int *, const double *, double *, double *, int *, int *,
             size_t);
void cgecon_(const char *, const int *, const std::complex<float> *, const int *, const float *, float *,
             std::complex<float> *, float *, int *, size_t);
void zgecon_(const char *, const int *, const std::complex<double> *, const int *, const double *, double *,
             std::complex<double> *, double *, int *, size_t);
}

namespace {

using imslx::Half;

// Condition estimates: the real members take an integer workspace, the
// complex ones a real one.
void gecon_of(int n, const float *a, float anorm, float *rcond, int *info) {
  // sgecon requires 4 n reals and n integers. n is at most 46340 here (lin_sol checks it), so the
  // product cannot overflow an int.
  std::vector<float> w(static_cast<size_t>(4 * n));
  std::vector<int> iw(static_cast<size_t>(n));
  sgecon_("1", &n, a, &n, &anorm, rcond, w.data(), iw.data(), info, 1);
}
void gecon_of(int n, const double *a, double anorm, double *rcond, int *info) {
  std::vector<double> w(static_cast<size_t>(4 * n));
  std::vector<int> iw(static_cast<size_t>(n));
  dgecon_("1", &n, a, &n, &anorm, rcond, w.data(), iw.data(), info, 1);
}
void gecon_of(int n, const std::complex<float> *a, float anorm, float *rcond, int *info) {
  // The complex routine requires 2 n complex and 2 n real elements, and no integers.
  std::vector<std::complex<float>> w(static_cast<size_t>(2 * n));
  std::vector<float> rw(static_cast<size_t>(2 * n));
  cgecon_("1", &n, a, &n, &anorm, rcond, w.data(), rw.data(), info, 1);
}
void gecon_of(int n, const std::complex<double> *a, double anorm, double *rcond, int *info) {
  std::vector<std::complex<double>> w(static_cast<size_t>(2 * n));
  std::vector<double> rw(static_cast<size_t>(2 * n));
  zgecon_("1", &n, a, &n, &anorm, rcond, w.data(), rw.data(), info, 1);
}

// Singular value decompositions (JOBU 'A', JOBVT 'S'), the workspace
// queried first; the complex members take a real workspace too.
int gesvd_of(int m, int n, float *a, float *s, float *u, float *vt) {
  // u must hold m by m elements and vt k by n, with k as its leading dimension. The matrix a is
  // overwritten.
  const int k = std::min(m, n);
  int info = 0, lw = -1;
  float q = 0;
  // A workspace length of -1 asks LAPACK for the best size, which it returns in q without touching
  // the matrix.
  sgesvd_("A", "S", &m, &n, a, &m, s, u, &m, vt, &k, &q, &lw, &info, 1, 1);
  // A float cannot hold every integer above 2^24, so the size may come back rounded down. The
  // factor adds one unit in the last place and the 1 covers the truncation: a needed 16777217
  // comes back as 16777216 and becomes 16777219.
  lw = std::max(1, static_cast<int>(q * (1 + 1.2e-7f)) + 1);
  std::vector<float> w(static_cast<size_t>(lw));
  sgesvd_("A", "S", &m, &n, a, &m, s, u, &m, vt, &k, w.data(), &lw, &info, 1, 1);
  return info;
}
int gesvd_of(int m, int n, double *a, double *s, double *u, double *vt) {
  const int k = std::min(m, n);
  int info = 0, lw = -1;
  double q = 0;
  dgesvd_("A", "S", &m, &n, a, &m, s, u, &m, vt, &k, &q, &lw, &info, 1, 1);
  // A double holds every int exactly, so the answer needs no margin.
  lw = std::max(1, static_cast<int>(q));
  std::vector<double> w(static_cast<size_t>(lw));
  dgesvd_("A", "S", &m, &n, a, &m, s, u, &m, vt, &k, w.data(), &lw, &info, 1, 1);
  return info;
}
int gesvd_of(int m, int n, std::complex<float> *a, float *s, std::complex<float> *u, std::complex<float> *vt) {
  const int k = std::min(m, n);
  int info = 0, lw = -1;
  std::complex<float> q;
  // The real workspace has a fixed size of 5 min(m, n) and is not part of the query, yet it must
  // already be passed to the query call.
  std::vector<float> rw(static_cast<size_t>(5 * k));
  cgesvd_("A", "S", &m, &n, a, &m, s, u, &m, vt, &k, &q, &lw, rw.data(), &info, 1, 1);
  lw = std::max(1, static_cast<int>(q.real() * (1 + 1.2e-7f)) + 1);
  std::vector<std::complex<float>> w(static_cast<size_t>(lw));
  cgesvd_("A", "S", &m, &n, a, &m, s, u, &m, vt, &k, w.data(), &lw, rw.data(), &info, 1, 1);
  return info;
}
int gesvd_of(int m, int n, std::complex<double> *a, double *s, std::complex<double> *u, std::complex<double> *vt) {
  const int k = std::min(m, n);
  int info = 0, lw = -1;
  std::complex<double> q;
  std::vector<double> rw(static_cast<size_t>(5 * k));
  zgesvd_("A", "S", &m, &n, a, &m, s, u, &m, vt, &k, &q, &lw, rw.data(), &info, 1, 1);
  lw = std::max(1, static_cast<int>(q.real()));
  std::vector<std::complex<double>> w(static_cast<size_t>(lw));
  zgesvd_("A", "S", &m, &n, a, &m, s, u, &m, vt, &k, w.data(), &lw, rw.data(), &info, 1, 1);
  return info;
}

// std::conj of a real number answers a complex one, so real types are returned unchanged to keep
// the type T.
template <typename T>
T conj_of(T v) {
  if constexpr (std::is_floating_point_v<T>) return v;
  else return std::conj(v);
}

// The SVD of the row-major m by n matrix a, seen by LAPACK as the n by m
// column-major at = a^T = U' S VT': then a = VT'^T S U'^T, so a's left
// vectors (m by k, row-major) are VT' as it stands, and its right vectors
// V = conj(U'), transposed into row-major order.
template <typename T, typename S>
S *svd(const char *name, int m, int n, const T *a, imslx::OptionList options) {
  using R = decltype(std::abs(T{}));
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_RANK_ADR, "aa"}, {IMSL_U_USER, "a"},
                                            {IMSL_V_USER, "a"},      {IMSL_INVERSE_USER, "a"}};
  imslx::Options o(Half::Math, name, table, 5, options);
  if (!o.ok()) return nullptr;
  // The product is formed in double because m * n could already have overflowed an int.
  if (m < 1 || n < 1 || static_cast<double>(m) * n > 2147483647.0 || !a) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                  "The matrix must have at least one row and one column (%d by %d).", m, n);
    return nullptr;
  }
  const int k = std::min(m, n);
  const size_t mn = static_cast<size_t>(m) * static_cast<size_t>(n);
  // LAPACK destroys its input, so it works on a copy. `up` is n by n because all right vectors are
  // computed, even those beyond the rank; `vt` is k by m.
  std::vector<T> at(a, a + mn), up(static_cast<size_t>(n) * static_cast<size_t>(n)), vt(static_cast<size_t>(k) * m);
  std::vector<R> s(static_cast<size_t>(k));
  // LAPACK's m and n are the column-major view's: n rows, m columns.
  const int info = gesvd_of(n, m, at.data(), s.data(), up.data(), vt.data());
  if (info != 0) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NO_CONVERGENCE, name,
                  "The singular value decomposition did not converge (%d superdiagonals left).", info);
    return nullptr;
  }
  const imslx::Word *rw = o.find(IMSL_RANK_ADR), *uw = o.find(IMSL_U_USER), *vw = o.find(IMSL_V_USER),
                    *iw = o.find(IMSL_INVERSE_USER), *xw = o.find(IMSL_RETURN_USER);
  // Without IMSL_RANK_ADR the cut stays 0 and the inverse uses every nonzero singular value.
  R cut = 0;
  if (rw) {
    const R tol = *static_cast<const R *>(rw[0].p);
    // A tolerance of 0 or more is absolute, a negative one relative to the largest value, which
    // LAPACK puts first: tol = -1e-6 with s[0] = 50 cuts at 5e-5.
    cut = tol >= 0 ? tol : -tol * s[0];
    int rank = 0;
    for (int l = 0; l < k; ++l)
      if (s[static_cast<size_t>(l)] > cut) ++rank;
    *static_cast<int *>(rw[1].p) = rank;
  }
  // The bytes need no rearranging: element (l, j) of the column-major VT' lies at j * k + l, which
  // is row j, column l of the row-major left vectors.
  if (uw) std::copy(vt.begin(), vt.end(), static_cast<T *>(uw->p));
  // v(i, j) reads the right vectors from LAPACK's U' with the conjugate applied; both outputs
  // below go through it so that they agree.
  auto v = [&](int i, int j) { return conj_of(up[static_cast<size_t>(i) + static_cast<size_t>(j) * n]); };
  if (vw) {
    T *out = static_cast<T *>(vw->p);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) out[static_cast<size_t>(i) * n + j] = v(i, j);
  }
  if (iw) {
    // The n by m inverse: V S^+ U^H over the values above the cut.
    T *out = static_cast<T *>(iw->p);
    // Element (i, j) is the sum over l of v(i, l) / s[l] * conj(u(j, l)). The extra test s > 0
    // avoids a division by zero when the caller's cut is below zero or NaN-free but unused.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) {
        T acc{};
        for (int l = 0; l < k; ++l)
          if (s[static_cast<size_t>(l)] > cut && s[static_cast<size_t>(l)] > 0)
            acc += v(i, l) / s[static_cast<size_t>(l)] * conj_of(vt[static_cast<size_t>(j) * k + l]);
        out[static_cast<size_t>(i) * m + j] = acc;
      }
  }
  // The min(m, n) singular values go to the caller's array or to one from malloc that the caller
  // must free. In the complex versions S is complex and the imaginary parts are zero.
  S *values = xw ? static_cast<S *>(xw->p) : static_cast<S *>(std::malloc(sizeof(S) * static_cast<size_t>(k)));
  if (!values) return nullptr;
  for (int l = 0; l < k; ++l) values[l] = S(s[static_cast<size_t>(l)]);
  return values;
}

// The vectors inside svd throw when memory runs out. The layer promises never to unwind through
// its caller, so the exception ends here as a reported error and a null result.
template <typename T, typename S>
S *svd_guarded(const char *name, int m, int n, const T *a, imslx::OptionList options) {
  try {
    return svd<T, S>(name, m, n, a, options);
  } catch (const std::bad_alloc &) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name,
                  "There is not enough memory for the working storage.");
    return nullptr;
  }
}

// Left without a definition, so that using an element type other than the four below fails to
// compile.
template <typename T>
struct Lapack;
// Maps an element type to its LAPACK routines, so that templates can call them by one name. The
// norm is the 1-norm, the same one gecon_of names, as the condition estimate requires. Since
// LAPACK sees a^T, it is the largest row sum of the row-major matrix.
#define IMSLX_TRAITS(p, T, R)                                                                          \
  template <>                                                                                                       \
  struct Lapack<T> {                                                                                                \
    using Real = R;                                                                                                 \
    static void getrf(int n, T *a, int *piv, int *info) { p##getrf_(&n, &n, a, &n, piv, info); }                    \
    static void getri(int n, T *a, const int *piv, T *w, int lw, int *info) { p##getri_(&n, a, &n, piv, w, &lw, info); } \
    static void getrs(int n, const T *a, const int *piv, T *b, int *info) {                                          \
      const int one = 1;                                                                                            \
      p##getrs_("T", &n, &one, a, &n, piv, b, &n, info, 1);                                                         \
    }                                                                                                               \
    static R lange(int n, const T *a, R *w) { return p##lange_("1", &n, &n, a, &n, w, 1); }                        \
    static void gecon(int n, const T *a, R anorm, R *rcond, int *info) { gecon_of(n, a, anorm, rcond, info); } \
  };
IMSLX_TRAITS(s, float, float)
IMSLX_TRAITS(d, double, double)
IMSLX_TRAITS(c, std::complex<float>, float)
IMSLX_TRAITS(z, std::complex<double>, double)
#undef IMSLX_TRAITS

void pocon_of(int n, const float *a, float anorm, float *rcond, int *info) {
  // The positive definite estimate requires 3 n reals and n integers. "L" must match the triangle
  // that potrf_of wrote.
  std::vector<float> w(static_cast<size_t>(3 * n));
  std::vector<int> iw(static_cast<size_t>(n));
  spocon_("L", &n, a, &n, &anorm, rcond, w.data(), iw.data(), info, 1);
}
void pocon_of(int n, const double *a, double anorm, double *rcond, int *info) {
  std::vector<double> w(static_cast<size_t>(3 * n));
  std::vector<int> iw(static_cast<size_t>(n));
  dpocon_("L", &n, a, &n, &anorm, rcond, w.data(), iw.data(), info, 1);
}
void pocon_of(int n, const std::complex<float> *a, float anorm, float *rcond, int *info) {
  // The complex version requires 2 n complex and n real elements, half the real workspace of
  // cgecon.
  std::vector<std::complex<float>> w(static_cast<size_t>(2 * n));
  std::vector<float> rw(static_cast<size_t>(n));
  cpocon_("L", &n, a, &n, &anorm, rcond, w.data(), rw.data(), info, 1);
}
void pocon_of(int n, const std::complex<double> *a, double anorm, double *rcond, int *info) {
  std::vector<std::complex<double>> w(static_cast<size_t>(2 * n));
  std::vector<double> rw(static_cast<size_t>(n));
  zpocon_("L", &n, a, &n, &anorm, rcond, w.data(), rw.data(), info, 1);
}
// All members use the lower triangle of the column-major view, which is the upper triangle of the
// caller's row-major matrix. Factoring, solving and inverting must keep to the same triangle, for
// the other one still holds the original elements after potrf.
#define IMSLX_PO(p, T)                                                                                            \
  void potrf_of(int n, T *a, int *info) { p##potrf_("L", &n, a, &n, info, 1); }                                  \
  void potrs_of(int n, const T *a, T *b, int *info) {                                                             \
    const int one = 1;                                                                                            \
    p##potrs_("L", &n, &one, a, &n, b, &n, info, 1);                                                              \
  }                                                                                                               \
  void potri_of(int n, T *a, int *info) { p##potri_("L", &n, a, &n, info, 1); }
IMSLX_PO(s, float)
IMSLX_PO(d, double)
IMSLX_PO(c, std::complex<float>)
IMSLX_PO(z, std::complex<double>)
#undef IMSLX_PO

// The three factorisations. Each works on LAPACK's column-major view of the
// row-major matrix, V = a^T; `solve` answers x with a x = b (or a^T x = b
// when transposed).
enum class Kind { General, PosDef, NonNegDef };

// Carries what factorize produces and solve and inverse consume. It is filled with the matrix
// first, and factorize replaces the matrix by its factor in place.
template <typename T>
struct Factor {
  using R = decltype(std::abs(T{}));
  // Decides the layout of f: LAPACK's column-major factor for General and PosDef, a row-major
  // upper R for NonNegDef.
  Kind kind;
  int n;
  std::vector<T> f;       // the factor
  std::vector<int> piv;   // pivots (General)
};

// Answers false after reporting the error itself, so callers just return. After a failure f holds
// a partial factor that must not be used.
template <typename T>
bool factorize(const char *name, Factor<T> &fa) {
  int info = 0;
  const int n = fa.n;
  if (fa.kind == Kind::General) {
    Lapack<T>::getrf(n, fa.f.data(), fa.piv.data(), &info);
    // A positive info from getrf means an exactly zero pivot. A matrix that is merely close to
    // singular passes here and is caught by the condition estimate in lin_sol.
    if (info > 0) {
      imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_SINGULAR_MATRIX, name,
                    "The matrix is singular: U(%d,%d) of its LU factorisation is zero.", info, info);
      return false;
    }
  } else if (fa.kind == Kind::PosDef) {
    potrf_of(n, fa.f.data(), &info);
    if (info > 0) {
      imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NOT_POSITIVE_DEFINITE, name,
                    "The matrix is not positive definite: its leading minor of order %d is not.", info);
      return false;
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    // a = R^T R with R upper (row-major, in f): a pivot within the
    // tolerance of zero leaves its row zero; a clearly negative one means
    // the matrix is not non-negative definite.
    const double eps = sizeof(T) == 4 ? FLT_EPSILON : DBL_EPSILON;
    // R is built into f while the original elements are still being read, hence the copy. Clearing
    // f matters because skipped rows and the lower triangle are expected to be zero.
    std::vector<T> a(fa.f);
    std::fill(fa.f.begin(), fa.f.end(), T(0));
    auto A = [&](int i, int j) -> T & { return a[static_cast<size_t>(i) * n + j]; };
    auto Rm = [&](int i, int j) -> T & { return fa.f[static_cast<size_t>(i) * n + j]; };
    for (int i = 0; i < n; ++i) {
      // Sums are kept in double even for float matrices, which limits the cancellation in d when a
      // pivot is nearly zero.
      double d = A(i, i);
      for (int k = 0; k < i; ++k) d -= static_cast<double>(Rm(k, i)) * Rm(k, i);
      // The tolerance scales with the diagonal element itself: for a(i, i) = 1 in double it is
      // about 2.2e-14.
      const double tol = 100 * eps * std::fabs(static_cast<double>(A(i, i)));
      // The isfinite test is needed because a NaN pivot would pass the comparison with -tol.
      if (d < -tol || !std::isfinite(d)) {
        imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NOT_POSITIVE_DEFINITE, name,
                      "The matrix is not non-negative definite (pivot %d is negative).", i + 1);
        return false;
      }
      // Leaving the row zero marks the unknown as dependent on earlier ones. For the 2 by 2 matrix
      // of ones, row 0 becomes (1, 1), the second pivot is 1 - 1 = 0 and row 1 stays (0, 0).
      if (d <= tol) continue;
      const double r = std::sqrt(d);
      Rm(i, i) = static_cast<T>(r);
      for (int j = i + 1; j < n; ++j) {
        double v = A(i, j);
        // Same update as for the pivot: what the earlier rows already account for is subtracted
        // before dividing by r.
        for (int k = 0; k < i; ++k) v -= static_cast<double>(Rm(k, i)) * Rm(k, j);
        Rm(i, j) = static_cast<T>(v / r);
      }
    }
  }
  return true;
}

// x holds the right-hand side on entry and the solution on return. The factor is not changed, so
// one factor can serve many calls, as in inverse.
template <typename T>
void solve(const Factor<T> &fa, T *x, bool transposed) {
  int info = 0;
  const int n = fa.n;
  if (fa.kind == Kind::General) {
    const int one = 1;
    std::vector<T> lu(fa.f);  // getrs reads only; a copy keeps the const view
    // The stored factor is that of a^T, so the letters look reversed: a x = b needs "T" and a^T x
    // = b needs "N". For complex types "T" is the plain transpose; "C" would conjugate as well and
    // solve another system.
    if constexpr (std::is_same_v<T, float>) sgetrs_(transposed ? "N" : "T", &n, &one, lu.data(), &n, fa.piv.data(), x, &n, &info, 1);
    else if constexpr (std::is_same_v<T, double>) dgetrs_(transposed ? "N" : "T", &n, &one, lu.data(), &n, fa.piv.data(), x, &n, &info, 1);
    else if constexpr (std::is_same_v<T, std::complex<float>>) cgetrs_(transposed ? "N" : "T", &n, &one, lu.data(), &n, fa.piv.data(), x, &n, &info, 1);
    else zgetrs_(transposed ? "N" : "T", &n, &one, lu.data(), &n, fa.piv.data(), x, &n, &info, 1);
  } else if (fa.kind == Kind::PosDef) {
    // V = a^T = conj(a) for a Hermitian a: a x = b is V conj(x) = conj(b).
    if (!transposed)
      for (int i = 0; i < n; ++i) x[i] = conj_of(x[i]);
    // When transposed is set the system a^T x = b is V x = b itself, so no conjugation is done.
    // For real types conj_of changes nothing and both cases coincide.
    potrs_of(n, fa.f.data(), x, &info);
    if (!transposed)
      for (int i = 0; i < n; ++i) x[i] = conj_of(x[i]);
  } else if constexpr (std::is_floating_point_v<T>) {
    // The matrix is symmetric here, so transposed makes no difference and is not looked at.
    auto Rm = [&](int i, int j) { return static_cast<double>(fa.f[static_cast<size_t>(i) * n + j]); };
    std::vector<double> y(static_cast<size_t>(n));
    // Forward step, R^T y = b. R^T is lower triangular, so column i of R is read from the top down
    // to the diagonal.
    for (int i = 0; i < n; ++i) {
      double v = static_cast<double>(x[i]);
      for (int k = 0; k < i; ++k) v -= Rm(k, i) * y[static_cast<size_t>(k)];
      // A zero diagonal marks a dependent row; its component is set to 0 in place of dividing.
      y[static_cast<size_t>(i)] = Rm(i, i) != 0 ? v / Rm(i, i) : 0;
    }
    // Back step, R x = y. It runs from the last row up because x[j] for j > i must already be the
    // solution and no longer the right-hand side. For the matrix of ones and b = (2, 2), y = (2,
    // 0) and x = (2, 0).
    for (int i = n - 1; i >= 0; --i) {
      double v = y[static_cast<size_t>(i)];
      for (int j = i + 1; j < n; ++j) v -= Rm(i, j) * static_cast<double>(x[j]);
      x[i] = static_cast<T>(Rm(i, i) != 0 ? v / Rm(i, i) : 0);
    }
  }
}

// The inverse (row-major), from the factor.
template <typename T>
void inverse(const Factor<T> &fa, T *out) {
  const int n = fa.n;
  const size_t nn = static_cast<size_t>(n) * n;
  int info = 0;
  if (fa.kind == Kind::General) {
    // getri overwrites the factor with the inverse, so it is given a copy and fa stays usable.
    std::vector<T> lu(fa.f);
    int lw = -1;
    T query{};
    Lapack<T>::getri(n, lu.data(), fa.piv.data(), &query, lw, &info);
    // n is the least workspace getri accepts, and serves as the lower bound whatever the query
    // answers.
    lw = std::max(n, static_cast<int>(std::real(query)));
    std::vector<T> work(static_cast<size_t>(lw));
    Lapack<T>::getri(n, lu.data(), fa.piv.data(), work.data(), lw, &info);
    std::copy(lu.begin(), lu.end(), out);
  } else if (fa.kind == Kind::PosDef) {
    // potri leaves the lower triangle of V^-1 (column-major); V^-1 read
    // row by row is a^-1. The upper triangle is the conjugate mirror.
    std::vector<T> v(fa.f);
    potri_of(n, v.data(), &info);
    // For i < j, j * n + i lies in the upper triangle of the column-major view and i * n + j is
    // its mirror in the lower one. Without this step the upper half would still hold what was
    // there before the factorisation.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < j; ++i) v[static_cast<size_t>(j) * n + i] = conj_of(v[static_cast<size_t>(i) * n + j]);
    std::copy(v.begin(), v.end(), out);
  } else {
    // Column by column: the solution for each unit vector.
    std::vector<T> col(static_cast<size_t>(n));
    // For a singular matrix the result is a generalised inverse G with a G a = a, the dependent
    // rows being zero. The 2 by 2 matrix of ones gives the rows (1, 0) and (0, 0).
    for (int j = 0; j < n; ++j) {
      std::fill(col.begin(), col.end(), T(0));
      col[static_cast<size_t>(j)] = T(1);
      solve(fa, col.data(), false);
      for (int i = 0; i < n; ++i) out[static_cast<size_t>(i) * n + j] = col[static_cast<size_t>(i)];
    }
    (void)nn;
  }
}

// The solvers' common driver. Options: IMSL_RETURN_USER 10260,
// IMSL_INVERSE_USER 10153, IMSL_INVERSE_ONLY 10155, IMSL_FACTOR_ONLY 10006,
// IMSL_SOLVE_ONLY 10007, IMSL_FACTOR_USER 10151 (the pivots, then the
// factor, for the general solver; the factor alone otherwise),
// IMSL_TRANSPOSE 10001, IMSL_CONDITION 10270 (address of a real: the
// condition number's estimate; the general and positive definite solvers).
template <typename T>
T *lin_sol(const char *name, Kind kind, int n, const T *a, const T *b, imslx::OptionList options) {
  using R = typename Factor<T>::R;
  imslx::begin(Half::Math);
  // The general solver needs two addresses, pivots and factor, the others one. The table depends
  // on kind, which is why it is not static as in svd.
  const char *fu = kind == Kind::General ? "aa" : "a";
  const imslx::OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_INVERSE_USER, "a"}, {IMSL_INVERSE_ONLY, ""},
                                     {IMSL_FACTOR_ONLY, ""},  {IMSL_SOLVE_ONLY, ""},    {IMSL_FACTOR_USER, fu},
                                     {IMSL_TRANSPOSE, ""},    {IMSL_CONDITION, "a"}};
  // IMSL_CONDITION must stay the last row: counting 7 rows hides it from the non-negative definite
  // solver, which then reports it as an unknown option.
  imslx::Options o(Half::Math, name, table, kind == Kind::NonNegDef ? 7 : 8, options);
  if (!o.ok()) return nullptr;
  const bool inverse_only = o.find(IMSL_INVERSE_ONLY), factor_only = o.find(IMSL_FACTOR_ONLY),
             solve_only = o.find(IMSL_SOLVE_ONLY), transposed = o.find(IMSL_TRANSPOSE);
  const imslx::Word *inv_user = o.find(IMSL_INVERSE_USER), *x_user = o.find(IMSL_RETURN_USER),
                    *fac_user = o.find(IMSL_FACTOR_USER);
  // The first condition that fails names the error. The order limit keeps n * n within an int:
  // 46340 squared is 2147395600, while 46341 squared exceeds 2147483647.
  const char *missing = n < 1 || n > 46340                             ? "the order must lie between 1 and 46340"
                        : solve_only && !fac_user                      ? "IMSL_SOLVE_ONLY needs IMSL_FACTOR_USER"
                        : !solve_only && !a                            ? "the matrix is missing"
                        : !(inverse_only || factor_only) && !b         ? "the right-hand side is missing"
                        : factor_only && !fac_user && !inv_user        ? "IMSL_FACTOR_ONLY has nowhere to put the factor"
                        : solve_only && factor_only                    ? "IMSL_FACTOR_ONLY and IMSL_SOLVE_ONLY exclude each other"
                        : nullptr;
  if (missing) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                  "The call cannot be made (order %d): %s.", n, missing);
    return nullptr;
  }
  const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
  // Pivots exist for the general solver alone; for the other kinds the vector is empty.
  Factor<T> fa{kind, n, std::vector<T>(nn), std::vector<int>(kind == Kind::General ? static_cast<size_t>(n) : 0)};
  auto user_factor = [&] { return static_cast<T *>(fac_user[kind == Kind::General ? 1 : 0].p); };
  // The caller's factor replaces the factorisation. It must have the layout this function writes
  // for IMSL_FACTOR_USER in an earlier call of the same solver.
  if (solve_only) {
    const T *uf = user_factor();
    std::copy(uf, uf + nn, fa.f.begin());
    if (kind == Kind::General) {
      const int *up = static_cast<const int *>(fac_user[0].p);
      // LAPACK uses the pivots, counted from 1, as row numbers for its swaps without checking
      // them; one outside 1 to n would reach beyond the right-hand side.
      for (int i = 0; i < n; ++i)
        if (up[i] < 1 || up[i] > n) {
          imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                        "The pivot %d of the factor is not between 1 and %d.", i + 1, n);
          return nullptr;
        }
      std::copy(up, up + n, fa.piv.begin());
    }
  } else {
    // The factorisation works in place, so it gets a copy and the caller's matrix stays as it was.
    std::copy(a, a + nn, fa.f.begin());
    if (!factorize(name, fa)) return nullptr;
    if (fac_user) {
      // Written before the solve and the condition estimate, so the caller has the factor even if
      // a later step ends the call.
      std::copy(fa.f.begin(), fa.f.end(), user_factor());
      if (kind == Kind::General) std::copy(fa.piv.begin(), fa.piv.end(), static_cast<int *>(fac_user[0].p));
    }
  }
  // Without IMSL_SOLVE_ONLY the estimate is made even if nobody asked for the number, since the
  // ill-conditioning warning depends on it. With IMSL_SOLVE_ONLY it costs a new factorisation and
  // is made on request.
  if (kind != Kind::NonNegDef && a && (!solve_only || o.find(IMSL_CONDITION))) {
    // The condition number: from this call's factor, or, when the factor
    // came from the caller, from one of the matrix given beside it.
    Factor<T> own{kind, n, std::vector<T>(a, a + nn), std::vector<int>(fa.piv.size())};
    const Factor<T> *cf = &fa;
    if (solve_only) {
      // Factorising the matrix given beside the factor can itself report a singular matrix, and
      // then nothing is solved.
      if (!factorize(name, own)) return nullptr;
      cf = &own;
    }
    {
      std::vector<T> copy(a, a + nn);
      std::vector<R> w(static_cast<size_t>(n));
      // The norm must be that of the matrix before factorisation, so it is taken from a and not
      // from fa.f.
      const R anorm = Lapack<T>::lange(n, copy.data(), w.data());
      R rcond = 0;
      int info = 0;
      if (kind == Kind::General) Lapack<T>::gecon(n, cf->f.data(), anorm, &rcond, &info);
      else pocon_of(n, cf->f.data(), anorm, &rcond, &info);
      // Options::find would answer just the last occurrence, so the list is walked directly. No
      // option in this table has an integer value, hence every Int word is a code, and the Options
      // check has made sure an address follows it.
      for (size_t i = 0; i + 1 < options.n; ++i)  // every address given receives it
        if (options.words[i].kind == imslx::Word::Int && options.words[i].i == IMSL_CONDITION)
          *static_cast<R *>(options.words[i + 1].p) = rcond > 0 ? R(1) / rcond : std::numeric_limits<R>::infinity();
      // The threshold follows the precision, about 1.2e-7 for single and 2.2e-16 for double.
      const double eps = sizeof(R) == 4 ? FLT_EPSILON : DBL_EPSILON;
      // Negated so that a NaN estimate warns as well. This is a warning and the work goes on: the
      // solution and the inverse are still delivered.
      if (!(rcond >= eps))
        imslx::report(Half::Math, imslx::WARNING, imslx::code::MATH_ILL_CONDITIONED, name,
                      "The matrix is too ill-conditioned: its estimated reciprocal condition number is %g.",
                      static_cast<double>(rcond));
    }
  }
  // A factor alone does not give the norm of the original matrix, which the estimate needs.
  if (solve_only && !a && o.find(IMSL_CONDITION)) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                  "IMSL_CONDITION needs the matrix, not only its factor.");
    return nullptr;
  }
  T *result = nullptr;
  if (!(inverse_only || factor_only)) {
    // Solving in a copy leaves b untouched and lets the caller pass the same array for b and for
    // the result.
    std::vector<T> x(b, b + n);
    solve(fa, x.data(), transposed);
    // Without IMSL_RETURN_USER the result comes from malloc and belongs to the caller.
    result = x_user ? static_cast<T *>(x_user->p) : static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
    if (!result) return nullptr;
    std::copy(x.begin(), x.end(), result);
  }
  // Independent of the block above: with IMSL_INVERSE_USER alone the call delivers both the
  // solution and the inverse.
  if (inverse_only || inv_user) {
    T *inv = inv_user ? static_cast<T *>(inv_user->p) : static_cast<T *>(std::malloc(sizeof(T) * nn));
    if (!inv) return nullptr;
    inverse(fa, inv);
    // With IMSL_INVERSE_ONLY the inverse itself is the function's answer, whichever array it lies
    // in.
    if (inverse_only) result = inv;
  }
  // Null need not mean an error: with IMSL_FACTOR_ONLY and no IMSL_INVERSE_ONLY it is the normal
  // answer, and the outputs are in the caller's arrays.
  return result;
}

// Turns an exhausted heap into a reported error, as svd_guarded does. Outputs written before the
// exception keep their values.
template <typename T>
T *guarded(const char *name, Kind kind, int n, const T *a, const T *b, imslx::OptionList options) {
  try {
    return lin_sol(name, kind, n, a, b, options);
  } catch (const std::bad_alloc &) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name,
                  "There is not enough memory for the working storage.");
    return nullptr;
  }
}

}  // namespace

namespace {

// Overwrites a with R in its upper triangle and the Householder vectors below it; tau holds their
// factors, min(m, n) of them. Both are needed to apply Q later.
void geqp3_of(int m, int n, float *a, int *jpvt, float *tau) {
  int info = 0, lw = -1;
  float q = 0;
  sgeqp3_(&m, &n, a, &m, jpvt, tau, &q, &lw, &info);
  // The same margin as in the single-precision gesvd_of, for a size that was rounded to float.
  lw = std::max(1, static_cast<int>(q * (1 + 1.2e-7f)) + 1);
  std::vector<float> w(static_cast<size_t>(lw));
  sgeqp3_(&m, &n, a, &m, jpvt, tau, w.data(), &lw, &info);
}
void geqp3_of(int m, int n, double *a, int *jpvt, double *tau) {
  int info = 0, lw = -1;
  double q = 0;
  dgeqp3_(&m, &n, a, &m, jpvt, tau, &q, &lw, &info);
  lw = std::max(1, static_cast<int>(q));
  std::vector<double> w(static_cast<size_t>(lw));
  dgeqp3_(&m, &n, a, &m, jpvt, tau, w.data(), &lw, &info);
}
// c := Q^T c (trans 'T') or Q c ('N') for c of m rows and nc columns.
void ormqr_of(const char *trans, int m, int nc, int k, const float *qr, const float *tau, float *c) {
  // Q is never formed: the k reflections stored in qr and tau are applied to c in place. qr and c
  // share the leading dimension m.
  int info = 0, lw = -1;
  float q = 0;
  sormqr_("L", trans, &m, &nc, &k, qr, &m, tau, c, &m, &q, &lw, &info, 1, 1);
  lw = std::max(1, static_cast<int>(q * (1 + 1.2e-7f)) + 1);
  std::vector<float> w(static_cast<size_t>(lw));
  sormqr_("L", trans, &m, &nc, &k, qr, &m, tau, c, &m, w.data(), &lw, &info, 1, 1);
}
void ormqr_of(const char *trans, int m, int nc, int k, const double *qr, const double *tau, double *c) {
  int info = 0, lw = -1;
  double q = 0;
  dormqr_("L", trans, &m, &nc, &k, qr, &m, tau, c, &m, &q, &lw, &info, 1, 1);
  lw = std::max(1, static_cast<int>(q));
  std::vector<double> w(static_cast<size_t>(lw));
  dormqr_("L", trans, &m, &nc, &k, qr, &m, tau, c, &m, w.data(), &lw, &info, 1, 1);
}

// Solves by a QR factorisation with column pivoting: factor or take over a factor, determine the
// basis, apply Q^T to b, solve the leading triangle and put the coefficients back in the caller's
// column order. Columns outside the basis get the coefficient 0.
template <typename T>
T *least_squares(const char *name, int m, int n, const T *a, const T *b, imslx::OptionList options) {
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {
      {IMSL_RETURN_USER, "a"}, {IMSL_BASIS_ADR, "aa"},   {IMSL_PIVOT, "a"},       {IMSL_Q_USER, "a"},
      {IMSL_RESIDUAL_USER, "a"}, {IMSL_FACTOR_ONLY, ""}, {IMSL_SOLVE_ONLY, ""},   {IMSL_FACTOR_USER, "aa"}};
  imslx::Options o(Half::Math, name, table, 8, options);
  if (!o.ok()) return nullptr;
  const bool factor_only = o.find(IMSL_FACTOR_ONLY), solve_only = o.find(IMSL_SOLVE_ONLY);
  const imslx::Word *xw = o.find(IMSL_RETURN_USER), *bw = o.find(IMSL_BASIS_ADR), *pw = o.find(IMSL_PIVOT),
                    *qw = o.find(IMSL_Q_USER), *rw = o.find(IMSL_RESIDUAL_USER), *fw = o.find(IMSL_FACTOR_USER);
  // m times the larger of m and n is tested because both the m by n matrix and the m by m matrix Q
  // must have sizes within an int.
  const char *missing = m < 1 || n < 1 || static_cast<double>(m) * std::max(m, n) > 2147483647.0
                            ? "the matrix must have at least one row and one column"
                        : solve_only && !(fw && pw)  ? "IMSL_SOLVE_ONLY needs IMSL_FACTOR_USER and IMSL_PIVOT"
                        : !solve_only && !a          ? "the matrix is missing"
                        : !factor_only && !b         ? "the right-hand side is missing"
                        : rw && !a                   ? "IMSL_RESIDUAL_USER needs the matrix"
                        : factor_only && solve_only  ? "IMSL_FACTOR_ONLY and IMSL_SOLVE_ONLY exclude each other"
                                                     : nullptr;
  if (missing) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                  "The call cannot be made (%d by %d): %s.", m, n, missing);
    return nullptr;
  }
  const int k = std::min(m, n);
  const size_t mn = static_cast<size_t>(m) * static_cast<size_t>(n);
  std::vector<T> qr(mn), tau(static_cast<size_t>(k));
  std::vector<int> jpvt(static_cast<size_t>(n), 0);
  // Takes over what an earlier factoring call wrote: tau first, then the column-major factor, and
  // the column order from IMSL_PIVOT.
  if (solve_only) {
    const T *utau = static_cast<const T *>(fw[0].p), *uqr = static_cast<const T *>(fw[1].p);
    std::copy(utau, utau + k, tau.begin());
    std::copy(uqr, uqr + mn, qr.begin());
    const int *up = static_cast<const int *>(pw->p);
    std::vector<bool> seen(static_cast<size_t>(n), false);
    for (int j = 0; j < n; ++j) {
      // The pivots later serve as indices into x. One out of range would write outside it, and a
      // repeated one would leave another element of x unset.
      if (up[j] < 1 || up[j] > n || seen[static_cast<size_t>(up[j] - 1)]) {
        imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                      "The pivots are not a permutation of 1 to %d.", n);
        return nullptr;
      }
      seen[static_cast<size_t>(up[j] - 1)] = true;
      jpvt[static_cast<size_t>(j)] = up[j];
    }
  } else {
    // Column-major copy of the row-major matrix.
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) qr[static_cast<size_t>(j) * m + i] = a[static_cast<size_t>(i) * n + j];
    // On entry a nonzero pivot puts its column at the front, ahead of the free ones, and 0 leaves
    // it free to be ordered by size.
    if (pw) {
      const int *up = static_cast<const int *>(pw->p);
      for (int j = 0; j < n; ++j) jpvt[static_cast<size_t>(j)] = up[j] != 0 ? 1 : 0;
    }
    geqp3_of(m, n, qr.data(), jpvt.data(), tau.data());
    if (fw) {
      std::copy(tau.begin(), tau.end(), static_cast<T *>(fw[0].p));
      std::copy(qr.begin(), qr.end(), static_cast<T *>(fw[1].p));
    }
    // The caller's marks are replaced by the final column order, which a later call with
    // IMSL_SOLVE_ONLY expects in the same array.
    if (pw) std::copy(jpvt.begin(), jpvt.end(), static_cast<int *>(pw->p));
    if (qw) {
      // Q = Q I, row-major m by m.
      std::vector<T> q(static_cast<size_t>(m) * m, T(0));
      for (int i = 0; i < m; ++i) q[static_cast<size_t>(i) * m + i] = T(1);
      // Applying Q to the identity yields its columns in column-major order, and the loop below
      // transposes them for the caller.
      ormqr_of("N", m, m, k, qr.data(), tau.data(), q.data());
      T *out = static_cast<T *>(qw->p);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) out[static_cast<size_t>(i) * m + j] = q[static_cast<size_t>(j) * m + i];
    }
  }
  // The basis: the leading columns whose diagonal of R is large enough.
  const double r11 = std::fabs(static_cast<double>(qr[0]));
  // The first address of IMSL_BASIS_ADR gives the relative tolerance and the second receives the
  // basis size. The default is about 2.2e-14 in double.
  const double tol = bw ? static_cast<double>(*static_cast<const T *>(bw[0].p))
                        : 100 * (sizeof(T) == 4 ? FLT_EPSILON : DBL_EPSILON);
  // Counting stops at the first small diagonal. With diagonals 10, 2 and 1e-17 and the default
  // tolerance the limit is 2.2e-13, so kb = 2. A zero matrix gives 0 whatever the tolerance.
  int kb = 0;
  while (kb < k && std::fabs(static_cast<double>(qr[static_cast<size_t>(kb) * m + kb])) > tol * r11 && r11 > 0) ++kb;
  if (bw) *static_cast<int *>(bw[1].p) = kb;
  // Null is the normal answer here, for the factor, pivots and basis size have already been
  // stored.
  if (factor_only) return nullptr;
  // b is copied because the product with Q^T is formed in place and the residuals below need the
  // original.
  std::vector<T> c(b, b + m);
  ormqr_of("T", m, 1, k, qr.data(), tau.data(), c.data());
  std::vector<T> z(static_cast<size_t>(n), T(0));
  // Back substitution in the leading kb by kb triangle of R. The entries of z from kb on stay 0,
  // and the division cannot meet a zero with a non-negative tolerance, since each of these
  // diagonals exceeded the limit.
  for (int i = kb - 1; i >= 0; --i) {
    double v = static_cast<double>(c[static_cast<size_t>(i)]);
    for (int j = i + 1; j < kb; ++j)
      v -= static_cast<double>(qr[static_cast<size_t>(j) * m + i]) * static_cast<double>(z[static_cast<size_t>(j)]);
    z[static_cast<size_t>(i)] = static_cast<T>(v / static_cast<double>(qr[static_cast<size_t>(i) * m + i]));
  }
  T *x = xw ? static_cast<T *>(xw->p) : static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
  if (!x) return nullptr;
  // jpvt[j] is the original number of the j-th factored column, from 1. With jpvt = (3, 1, 2),
  // z[0] goes to x[2], z[1] to x[0] and z[2] to x[1].
  for (int j = 0; j < n; ++j) x[jpvt[static_cast<size_t>(j)] - 1] = z[static_cast<size_t>(j)];
  // Computed as b - a x from the original matrix, not from the factor, with the sums in double;
  // this is why the option requires a even when solving from a stored factor.
  if (rw) {
    T *r = static_cast<T *>(rw->p);
    for (int i = 0; i < m; ++i) {
      double v = static_cast<double>(b[i]);
      for (int j = 0; j < n; ++j) v -= static_cast<double>(a[static_cast<size_t>(i) * n + j]) * static_cast<double>(x[j]);
      r[i] = static_cast<T>(v);
    }
  }
  return x;
}

// Keeps bad_alloc from the working vectors inside the layer and reports it. Null therefore stands
// for an error here as well as for a finished IMSL_FACTOR_ONLY call.
template <typename T>
T *least_squares_guarded(const char *name, int m, int n, const T *a, const T *b, imslx::OptionList options) {
  try {
    return least_squares(name, m, n, a, b, options);
  } catch (const std::bad_alloc &) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name,
                  "There is not enough memory for the working storage.");
    return nullptr;
  }
}

}  // namespace

// The matrix is row-major, m rows of n elements; the answer has n coefficients and belongs to the
// caller unless IMSL_RETURN_USER gave the array.
float *imsl_f_lin_least_squares_gen(int m, int n, const float *a, const float *b, imslx::OptionList options) {
  return least_squares_guarded("imsl_f_lin_least_squares_gen", m, n, a, b, options);
}
double *imsl_d_lin_least_squares_gen(int m, int n, const double *a, const double *b, imslx::OptionList options) {
  return least_squares_guarded("imsl_d_lin_least_squares_gen", m, n, a, b, options);
}

// Builds both the function and the name it reports errors under from the same pieces, so the two
// cannot differ: gen and f give imsl_f_lin_sol_gen.
#define IMSLX_SOLVER(kind_name, K, p, T)                                                                 \
  T *imsl_##p##_lin_sol_##kind_name(int n, const T *a, const T *b, imslx::OptionList options) {        \
    return guarded("imsl_" #p "_lin_sol_" #kind_name, Kind::K, n, a, b, options);                      \
  }
// The non-negative definite solver is generated for the real types alone, because its branches in
// factorize and solve are compiled for floating-point elements and not for complex ones.
IMSLX_SOLVER(gen, General, f, float)
IMSLX_SOLVER(gen, General, d, double)
IMSLX_SOLVER(gen, General, c, std::complex<float>)
IMSLX_SOLVER(gen, General, z, std::complex<double>)
IMSLX_SOLVER(posdef, PosDef, f, float)
IMSLX_SOLVER(posdef, PosDef, d, double)
IMSLX_SOLVER(posdef, PosDef, c, std::complex<float>)
IMSLX_SOLVER(posdef, PosDef, z, std::complex<double>)
IMSLX_SOLVER(nonnegdef, NonNegDef, f, float)
IMSLX_SOLVER(nonnegdef, NonNegDef, d, double)
#undef IMSLX_SOLVER

float *imsl_f_lin_svd_gen(int m, int n, const float *a, imslx::OptionList options) {
  // The first template argument is the matrix element type, the second the type in which the
  // singular values are returned.
  return svd_guarded<float, float>("imsl_f_lin_svd_gen", m, n, a, options);
}
double *imsl_d_lin_svd_gen(int m, int n, const double *a, imslx::OptionList options) {
  return svd_guarded<double, double>("imsl_d_lin_svd_gen", m, n, a, options);
}
std::complex<float> *imsl_c_lin_svd_gen(int m, int n, const std::complex<float> *a, imslx::OptionList options) {
  // Singular values are real, but the complex functions return them as complex numbers, so the
  // caller's array for IMSL_RETURN_USER must have room for min(m, n) complex elements.
  return svd_guarded<std::complex<float>, std::complex<float>>("imsl_c_lin_svd_gen", m, n, a, options);
}
std::complex<double> *imsl_z_lin_svd_gen(int m, int n, const std::complex<double> *a, imslx::OptionList options) {
  return svd_guarded<std::complex<double>, std::complex<double>>("imsl_z_lin_svd_gen", m, n, a, options);
}

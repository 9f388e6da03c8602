// Band LU and Cholesky on LAPACK's band routines, and conjugate gradients
// and restarted GMRES over a user product. The caller's row-major band
// array, element (i, j) at [(nu + i - j) * n + j], is copied into LAPACK's
// column-major band layout, element (i, j) at [(kl + ku + i - j) + j * ldab]
// (ldab = 2 kl + ku + 1 for the LU, whose factor needs kl more rows), so
// LAPACK factors the matrix itself.
#include "banded.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

extern "C" {
// The trailing size_t arguments are the hidden lengths that Fortran compilers append for character
// arguments, one for the single letter argument of gbtrs, pbtrf and pbtrs; gbtrf takes no letter
// and so has none. Every other argument goes by address, as Fortran expects.
#define IMSLX_LAPACK_BAND(p, T, R)                                                                                 \
  void p##gbtrf_(const int *, const int *, const int *, const int *, T *, const int *, int *, int *);             \
  void p##gbtrs_(const char *, const int *, const int *, const int *, const int *, const T *, const int *,        \
                 const int *, T *, const int *, int *, size_t);                                                    \
  void p##pbtrf_(const char *, const int *, const int *, T *, const int *, int *, size_t);                         \
  void p##pbtrs_(const char *, const int *, const int *, const int *, const T *, const int *, T *, const int *,   \
                 int *, size_t);
IMSLX_LAPACK_BAND(s, float, float)
IMSLX_LAPACK_BAND(d, double, double)
IMSLX_LAPACK_BAND(c, std::complex<float>, float)
IMSLX_LAPACK_BAND(z, std::complex<double>, double)
#undef IMSLX_LAPACK_BAND
void sgbcon_(const char *, const int *, const int *, const int *, const float *, const int *, const int *,
             const float *, float *, float *, int *, int *, size_t);
void dgbcon_(const char *, const int *, const int *, const int *, const double *, const int *, const int *,
             const double *, double *, double *, int *, int *, size_t);
// The complex estimators take a real workspace in the position where the real ones take an integer
// workspace, so the pointer types after rcond differ from those of the s and d routines.
void cgbcon_(const char *, const int *, const int *, const int *, const std::complex<float> *, const int *,
             const int *, const float *, float *, std::complex<float> *, float *, int *, size_t);
void zgbcon_(const char *, const int *, const int *, const int *, const std::complex<double> *, const int *,
             const int *, const double *, double *, std::complex<double> *, double *, int *, size_t);
void spbcon_(const char *, const int *, const int *, const float *, const int *, const float *, float *, float *,
             int *, int *, size_t);
void dpbcon_(const char *, const int *, const int *, const double *, const int *, const double *, double *,
             double *, int *, int *, size_t);
void cpbcon_(const char *, const int *, const int *, const std::complex<float> *, const int *, const float *,
             float *, std::complex<float> *, float *, int *, size_t);
void zpbcon_(const char *, const int *, const int *, const std::complex<double> *, const int *, const double *,
             double *, std::complex<double> *, double *, int *, size_t);
}

namespace {

using imslx::Half;

// Overloads on the element type, so that the templates below can call gbtrf_of and its companions
// without knowing the LAPACK letter. They also derive the leading dimension from the bandwidths in
// one place: 2 kl + ku + 1 for the LU, kd + 1 for Cholesky. The matrix array passed in must have
// been laid out with that same value. The 3 n work elements cover the real estimators, which need
// 3 n, and the complex ones, which need 2 n.
#define IMSLX_BAND_OPS(p, T, R, CONWORK)                                                                          \
  void gbtrf_of(int n, int kl, int ku, T *ab, int *piv, int *info) {                                              \
    const int ld = 2 * kl + ku + 1;                                                                               \
    p##gbtrf_(&n, &n, &kl, &ku, ab, &ld, piv, info);                                                              \
  }                                                                                                               \
  void gbtrs_of(const char *tr, int n, int kl, int ku, const T *ab, const int *piv, T *x, int *info) {            \
    const int ld = 2 * kl + ku + 1, one = 1;                                                                      \
    p##gbtrs_(tr, &n, &kl, &ku, &one, ab, &ld, piv, x, &n, info, 1);                                              \
  }                                                                                                               \
  void pbtrf_of(int n, int kd, T *ab, int *info) {                                                                \
    const int ld = kd + 1;                                                                                        \
    p##pbtrf_("U", &n, &kd, ab, &ld, info, 1);                                                                    \
  }                                                                                                               \
  void pbtrs_of(int n, int kd, const T *ab, T *x, int *info) {                                                    \
    const int ld = kd + 1, one = 1;                                                                               \
    p##pbtrs_("U", &n, &kd, &one, ab, &ld, x, &n, info, 1);                                                       \
  }                                                                                                               \
  void gbcon_of(int n, int kl, int ku, const T *ab, const int *piv, R anorm, R *rcond, int *info) {               \
    const int ld = 2 * kl + ku + 1;                                                                               \
    std::vector<T> w(static_cast<size_t>(3 * n));                                                                 \
    std::vector<CONWORK> iw(static_cast<size_t>(n));                                                              \
    p##gbcon_("1", &n, &kl, &ku, ab, &ld, piv, &anorm, rcond, w.data(), iw.data(), info, 1);                      \
  }                                                                                                               \
  void pbcon_of(int n, int kd, const T *ab, R anorm, R *rcond, int *info) {                                       \
    const int ld = kd + 1;                                                                                        \
    std::vector<T> w(static_cast<size_t>(3 * n));                                                                \
    std::vector<CONWORK> iw(static_cast<size_t>(n));                                                              \
    p##pbcon_("U", &n, &kd, ab, &ld, &anorm, rcond, w.data(), iw.data(), info, 1);                                \
  }
// The last argument is the element type of the second condition workspace: int for the real types,
// the matching real type for the complex ones.
IMSLX_BAND_OPS(s, float, float, int)
IMSLX_BAND_OPS(d, double, double, int)
IMSLX_BAND_OPS(c, std::complex<float>, float, float)
IMSLX_BAND_OPS(z, std::complex<double>, double, double)
#undef IMSLX_BAND_OPS

enum : int { IMSL_TRANSPOSE = 10001, IMSL_FACTOR_ONLY = 10006, IMSL_SOLVE_ONLY = 10007, IMSL_FACTOR_USER = 10151,
             IMSL_CONDITION = 10270 };

// Turns a reciprocal condition number into the condition number, for example 0.25 into 4. An
// estimate of 0, or one that is not a number, fails the comparison and gives infinity without a
// division.
template <typename R>
R inverse_of(R rcond) {
  return rcond > 0 ? R(1) / rcond : std::numeric_limits<R>::infinity();
}

// Writes the condition number into every IMSL_CONDITION address of the
// list and warns when the matrix is ill-conditioned.
template <typename R>
void report_condition(const char *name, R rcond, imslx::OptionList options) {
  // An option's code is followed by its address, so the loop stops one word before the end to keep
  // words[i + 1] in range. Writing the bound as i + 1 < n rather than i < n - 1 also keeps an
  // empty list from wrapping the unsigned count.
  for (size_t i = 0; i + 1 < options.n; ++i)
    if (options.words[i].kind == imslx::Word::Int && options.words[i].i == IMSL_CONDITION)
      *static_cast<R *>(options.words[i + 1].p) = inverse_of(rcond);
  const double eps = sizeof(R) == 4 ? FLT_EPSILON : DBL_EPSILON;
  // The negated comparison also warns when the estimate is not a number. In double precision the
  // threshold is about 2.2e-16, so an estimate of 1e-17 warns while 1e-10 passes silently. The
  // function returns normally either way, and the callers go on to solve.
  if (!(rcond >= eps))
    imslx::report(Half::Math, imslx::WARNING, imslx::code::MATH_ILL_CONDITIONED, name,
                  "The matrix is too ill-conditioned: its estimated reciprocal condition number is %g.",
                  static_cast<double>(rcond));
}

// Reports a call whose arguments rule out any computation; the callers return a null pointer
// straight afterwards, before they touch any output array.
void refuse_call(const char *name, int n, const char *why) {
  imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                "The call cannot be made (order %d): %s.", n, why);
}

// Hands over the finished solution, in the caller's array if one was given, otherwise in a
// malloc'ed block that then belongs to the caller. The solvers work on their own vector and come
// here last, so a failed call leaves the caller's array unwritten, and that array may be the same
// as b.
template <typename T>
T *result_of(const imslx::Word *x_user, const std::vector<T> &x) {
  T *r = x_user ? static_cast<T *>(x_user->p) : static_cast<T *>(std::malloc(sizeof(T) * x.size()));
  // When malloc fails, r is null: the copy is skipped and the null pointer is returned.
  if (r) std::copy(x.begin(), x.end(), r);
  return r;
}

// General band solve in three stages that the options can switch off: check the arguments, obtain
// a factor (computed from a, or taken from the caller with IMSL_SOLVE_ONLY), then solve for one
// right-hand side. The factor and pivots given back through IMSL_FACTOR_USER are in LAPACK's form,
// so a later solve-only call must use the same n, kl and ku.
template <typename T>
T *gen_band(const char *name, int n, const T *a, int kl, int ku, const T *b, imslx::OptionList options) {
  using R = decltype(std::abs(T{}));
  imslx::begin(Half::Math);
  // The letters describe the words that follow an option, as the code below reads them: a for an
  // address, i for an integer, f for a function, and two letters for two words. The count passed
  // to Options must change together with the table.
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_FACTOR_ONLY, ""},
                                            {IMSL_SOLVE_ONLY, ""},   {IMSL_FACTOR_USER, "aa"},
                                            {IMSL_TRANSPOSE, ""},    {IMSL_BLOCKING_FACTOR, "i"},
                                            {IMSL_CONDITION, "a"}};
  imslx::Options o(Half::Math, name, table, 7, options);
  if (!o.ok()) return nullptr;
  const bool factor_only = o.find(IMSL_FACTOR_ONLY), solve_only = o.find(IMSL_SOLVE_ONLY);
  const imslx::Word *fu = o.find(IMSL_FACTOR_USER), *xu = o.find(IMSL_RETURN_USER);
  // The leading dimension is computed in double so that neither it nor its product with n can
  // overflow before the size test below. With n = 1000000 and kl = ku = 1000 it is 3001, the
  // product is about 3.0e9, and the call is refused; with kl = ku = 500 the product is about 1.5e9
  // and passes.
  const double ld = 2.0 * kl + ku + 1;
  // The first condition that holds supplies the message, so later tests may rely on the earlier
  // ones. A null result means that the arguments are consistent.
  const char *why = n < 1                                    ? "the order must be positive"
                    : kl < 0 || ku < 0 || kl >= n || ku >= n ? "the codiagonals must lie between 0 and n - 1"
                    : ld * n > 2147483647.0                  ? "the band is too large"
                    : solve_only && !fu                      ? "IMSL_SOLVE_ONLY needs IMSL_FACTOR_USER"
                    : solve_only && factor_only              ? "IMSL_FACTOR_ONLY and IMSL_SOLVE_ONLY exclude each other"
                    : factor_only && !fu                     ? "IMSL_FACTOR_ONLY has nowhere to put the factor"
                    : !solve_only && !a                      ? "the matrix is missing"
                    : !factor_only && !b                     ? "the right-hand side is missing"
                    : o.find(IMSL_CONDITION) && !a           ? "IMSL_CONDITION needs the matrix"
                                                             : nullptr;
  if (why) {
    refuse_call(name, n, why);
    return nullptr;
  }
  const int ldab = 2 * kl + ku + 1;
  const size_t size = static_cast<size_t>(ldab) * static_cast<size_t>(n);
  std::vector<T> ab(size);
  std::vector<int> piv(static_cast<size_t>(n));
  if (solve_only) {
    // The first word of IMSL_FACTOR_USER is the address of n pivots, the second that of the (2 kl
    // + ku + 1) n elements of the factor.
    const int *up = static_cast<const int *>(fu[0].p);
    // Pivots are 1-based row numbers, and the solve uses them as indices into x. Partial pivoting
    // in a band can swap row i + 1 with itself or one of the kl rows below it, so with n = 5 and
    // kl = 1 the first pivot must be 1 or 2 and the last must be 5. Anything else cannot belong to
    // this shape of matrix and is rejected before the solve.
    for (int i = 0; i < n; ++i)
      if (up[i] < i + 1 || up[i] > std::min(n, i + 1 + kl)) {
        imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                      "The pivot %d of the factor is not between %d and %d.", i + 1, i + 1, std::min(n, i + 1 + kl));
        return nullptr;
      }
    std::copy(up, up + n, piv.begin());
    const T *uf = static_cast<const T *>(fu[1].p);
    std::copy(uf, uf + size, ab.begin());
  }
  // With IMSL_SOLVE_ONLY and IMSL_CONDITION together, the matrix is factored here just for the
  // estimate, and the caller's factor in ab still does the solve. A singular matrix ends the call
  // in that case too.
  if (!solve_only || o.find(IMSL_CONDITION)) {
    // The matrix in LAPACK's layout (its 1-norm on the way) and its factor:
    // the one the solve uses, or, when the factor came from the caller, the
    // one the condition number is estimated from.
    std::vector<T> m(size);
    // The norm has to be gathered while copying, because gbtrf overwrites m with the factor and
    // the estimator needs the norm of the original matrix. It is the largest column sum of
    // magnitudes: a column 3, -4, 1 contributes 8.
    R anorm = 0;
    for (int j = 0; j < n; ++j) {
      R col = 0;
      // Column j has entries in rows j - ku to j + kl, cut off at the matrix edges, so the unused
      // corners of the caller's band array are not read.
      for (int i = std::max(0, j - ku); i <= std::min(n - 1, j + kl); ++i) {
        const T v = a[static_cast<size_t>(ku + i - j) * n + j];
        // With n = 4 and kl = ku = 1, element (2, 1) is read from a[2 * 4 + 1] = a[9] and stored
        // at m[3 + 1 * 4] = m[7]. The first kl rows of each column stay free for the fill-in that
        // row swaps create.
        m[static_cast<size_t>(kl + ku + i - j) + static_cast<size_t>(j) * ldab] = v;
        col += std::abs(v);
      }
      anorm = std::max(anorm, col);
    }
    std::vector<int> mp(static_cast<size_t>(n));
    int info = 0;
    gbtrf_of(n, kl, ku, m.data(), mp.data(), &info);
    // A positive info is the 1-based position of an exactly zero pivot. Solving would divide by
    // it, so the call stops here, before anything is written to the caller's factor arrays.
    if (info > 0) {
      imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_SINGULAR_MATRIX, name,
                    "The matrix is singular: U(%d,%d) of its LU factorisation is zero.", info, info);
      return nullptr;
    }
    R rcond = 0;
    gbcon_of(n, kl, ku, m.data(), mp.data(), anorm, &rcond, &info);
    report_condition(name, rcond, options);
    if (!solve_only) {
      // The swap makes the new factor the one the solve uses, without a second copy; m and mp are
      // not needed after this.
      ab.swap(m);
      piv.swap(mp);
      if (fu) {
        std::copy(piv.begin(), piv.end(), static_cast<int *>(fu[0].p));
        std::copy(ab.begin(), ab.end(), static_cast<T *>(fu[1].p));
      }
    }
  }
  // A factor-only call returns null on success as well, so the caller cannot tell success from
  // failure by the pointer alone.
  if (factor_only) return nullptr;
  std::vector<T> x(b, b + n);
  int info = 0;
  // The letter T selects the plain transpose; for complex elements nothing is conjugated.
  gbtrs_of(o.find(IMSL_TRANSPOSE) ? "T" : "N", n, kl, ku, ab.data(), piv.data(), x.data(), &info);
  return result_of(xu, x);
}

// Cholesky counterpart of gen_band with the same stages and option rules. It reads just the
// diagonal and the kd codiagonals above it, stored like the upper part of the general band, and
// the factor needs no pivots, so IMSL_FACTOR_USER takes a single address.
template <typename T>
T *posdef_band(const char *name, int n, const T *a, int kd, const T *b, imslx::OptionList options) {
  using R = decltype(std::abs(T{}));
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_FACTOR_ONLY, ""},
                                            {IMSL_SOLVE_ONLY, ""},   {IMSL_FACTOR_USER, "a"},
                                            {IMSL_CONDITION, "a"}};
  imslx::Options o(Half::Math, name, table, 5, options);
  if (!o.ok()) return nullptr;
  const bool factor_only = o.find(IMSL_FACTOR_ONLY), solve_only = o.find(IMSL_SOLVE_ONLY);
  const imslx::Word *fu = o.find(IMSL_FACTOR_USER), *xu = o.find(IMSL_RETURN_USER);
  const char *why = n < 1                                           ? "the order must be positive"
                    : kd < 0 || kd >= n                             ? "the codiagonals must lie between 0 and n - 1"
                    : (static_cast<double>(kd) + 1) * n > 2147483647.0 ? "the band is too large"
                    : solve_only && !fu                             ? "IMSL_SOLVE_ONLY needs IMSL_FACTOR_USER"
                    : solve_only && factor_only ? "IMSL_FACTOR_ONLY and IMSL_SOLVE_ONLY exclude each other"
                    : factor_only && !fu        ? "IMSL_FACTOR_ONLY has nowhere to put the factor"
                    : !solve_only && !a         ? "the matrix is missing"
                    : !factor_only && !b        ? "the right-hand side is missing"
                    : o.find(IMSL_CONDITION) && !a ? "IMSL_CONDITION needs the matrix"
                                                   : nullptr;
  if (why) {
    refuse_call(name, n, why);
    return nullptr;
  }
  const int ldab = kd + 1;
  const size_t size = static_cast<size_t>(ldab) * static_cast<size_t>(n);
  std::vector<T> ab(size);
  if (solve_only) {
    const T *uf = static_cast<const T *>(fu[0].p);
    std::copy(uf, uf + size, ab.begin());
  }
  // The diagonal of U sits in row kd of each LAPACK column; with kd = 2, ldab is 3 and column 4
  // has it at index 2 + 4 * 3 = 14. A Cholesky factor has a positive real diagonal and the solve
  // divides by it, so zero, negative and not-a-number values are turned away.
  if (solve_only)
    for (int j = 0; j < n; ++j)
      if (!(std::real(ab[static_cast<size_t>(kd) + static_cast<size_t>(j) * ldab]) > 0)) {
        imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                      "The diagonal element %d of the factor is not positive.", j + 1);
        return nullptr;
      }
  if (!solve_only || o.find(IMSL_CONDITION)) {
    // The upper band in LAPACK's layout; the 1-norm of the whole Hermitian
    // matrix adds each off-diagonal element to its row's column too.
    std::vector<T> m(size);
    // Column sums of magnitudes, starting from zero. For the matrix with rows (4, 1) and (1, 3),
    // the stored element (0, 1) adds 1 to both columns, giving 5 and 4 and hence a norm of 5.
    std::vector<R> col(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
      for (int i = std::max(0, j - kd); i <= j; ++i) {
        const T v = a[static_cast<size_t>(kd + i - j) * n + j];
        m[static_cast<size_t>(kd + i - j) + static_cast<size_t>(j) * ldab] = v;
        col[static_cast<size_t>(j)] += std::abs(v);
        if (i != j) col[static_cast<size_t>(i)] += std::abs(v);
      }
    // The range is not empty, since n was checked to be at least 1. As in the LU, the norm must be
    // taken before the factorisation overwrites m.
    const R anorm = *std::max_element(col.begin(), col.end());
    int info = 0;
    pbtrf_of(n, kd, m.data(), &info);
    // A positive info is the order of the first leading minor that failed, counted from 1. This is
    // where an indefinite matrix is detected, so no separate test comes before it.
    if (info > 0) {
      imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NOT_POSITIVE_DEFINITE, name,
                    "The matrix is not positive definite: its leading minor of order %d is not.", info);
      return nullptr;
    }
    R rcond = 0;
    pbcon_of(n, kd, m.data(), anorm, &rcond, &info);
    report_condition(name, rcond, options);
    if (!solve_only) {
      ab.swap(m);
      if (fu) std::copy(ab.begin(), ab.end(), static_cast<T *>(fu[0].p));
    }
  }
  if (factor_only) return nullptr;
  std::vector<T> x(b, b + n);
  int info = 0;
  pbtrs_of(n, kd, ab.data(), x.data(), &info);
  return result_of(xu, x);
}

// Runs a solver and turns a failed allocation of its working vectors into a report and a null
// result, so that std::bad_alloc does not leave the entry points. Vectors already allocated are
// released as the exception unwinds; other exceptions pass through.
template <typename F>
auto out_of_memory(const char *name, F &&f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name,
                  "There is not enough memory for the working storage.");
    return nullptr;
  }
}

// ---- The iterative solvers ----

template <typename T>
double dot(const std::vector<T> &u, const std::vector<T> &v) {
  double s = 0;
  for (size_t i = 0; i < u.size(); ++i) s += static_cast<double>(u[i]) * static_cast<double>(v[i]);
  return s;
}

// Guards the values that come back from the caller's functions. One infinity or not-a-number would
// otherwise spread through the inner products into the whole iterate.
template <typename T>
bool finite(const std::vector<T> &v) {
  for (T e : v)
    if (!std::isfinite(e)) return false;
  return true;
}

void not_finite(const char *name, const char *what) {
  imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                "The %s gave a value that is not finite.", what);
}

template <typename T>
T default_tolerance() {
  // About 3.5e-4 for float and 1.5e-8 for double. The solvers multiply it by the norm of b, so it
  // is a relative bound on the residual.
  return std::sqrt(std::numeric_limits<T>::epsilon());
}

// Applies the preconditioner (or the Jacobi diagonal, or none): z = M^-1 r.
template <typename T>
struct Precond {
  // Both pointers belong to the caller and are not freed here. If both are set, the function takes
  // precedence; if neither is, z becomes a copy of r.
  void (*fn)(T *, T *) = nullptr;
  const T *diagonal = nullptr;
  bool apply(std::vector<T> &r, std::vector<T> &z) const {
    if (fn) fn(r.data(), z.data());
    else if (diagonal)
      for (size_t i = 0; i < r.size(); ++i) z[i] = r[i] / diagonal[i];
    else z = r;
    // A zero in the Jacobi diagonal shows up here, as the division yields an infinity or
    // not-a-number and apply returns false. z must already have the length of r, because the first
    // two branches write into it without resizing.
    return finite(z);
  }
};

// Preconditioned conjugate gradients from a zero start, with one call of amultp per iteration. x,
// the residual r and the search direction p are updated together, and the run ends when the norm
// of r falls to tol times that of b, when p'Ap is not positive, or at the iteration limit.
template <typename T>
T *def_cg(const char *name, int n, void (*amultp)(T *, T *), const T *b, imslx::OptionList options) {
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_MAX_ITER, "a"}, {IMSL_REL_ERR, "a"},
                                            {IMSL_JACOBI, "a"},      {IMSL_PRECOND, "f"}};
  imslx::Options o(Half::Math, name, table, 5, options);
  if (!o.ok()) return nullptr;
  if (n < 1 || !amultp || !b) {
    refuse_call(name, n, n < 1 ? "the order must be positive" : "the product function or b is missing");
    return nullptr;
  }
  const imslx::Word *mi = o.find(IMSL_MAX_ITER), *re = o.find(IMSL_REL_ERR), *jw = o.find(IMSL_JACOBI),
                    *pw = o.find(IMSL_PRECOND);
  // The address serves both ways: the limit is read from it now and the number of iterations is
  // written to it at the end. Without the option the limit is n, the number of steps that suffices
  // in exact arithmetic.
  int *iters = mi ? static_cast<int *>(mi->p) : nullptr;
  const int limit = iters ? *iters : n;
  const double tol = re ? static_cast<double>(*static_cast<const T *>(re->p)) : default_tolerance<T>();
  Precond<T> m;
  if (pw) m.fn = reinterpret_cast<void (*)(T *, T *)>(pw->f);
  else if (jw) m.diagonal = static_cast<const T *>(jw->p);
  const size_t nz = static_cast<size_t>(n);
  std::vector<T> x(nz), r(b, b + n), z(nz), p(nz), q(nz);
  const double bnorm = std::sqrt(dot(r, r));
  int k = 0;
  // For b = 0 the zero start is already the solution, and the relative test below would have a
  // bound of 0, so the iteration is skipped and the count stays 0.
  bool done = bnorm == 0;
  if (!done) {
    if (!m.apply(r, z)) return not_finite(name, "preconditioner"), nullptr;
    p = z;
    double rz = dot(r, z);
    for (k = 1; k <= limit; ++k) {
      amultp(p.data(), q.data());
      if (!finite(q)) return not_finite(name, "matrix-vector product"), nullptr;
      const double pq = dot(p, q);
      // For a positive definite matrix p'Ap is positive for any nonzero p. The negated test also
      // catches not-a-number, and it keeps the next division from having a zero divisor.
      if (!(pq > 0)) {
        imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NOT_POSITIVE_DEFINITE, name,
                      "The matrix is not positive definite: p'Ap = %g at iteration %d.", pq, k);
        return nullptr;
      }
      const double alpha = rz / pq;
      for (size_t i = 0; i < nz; ++i) {
        x[i] = static_cast<T>(x[i] + alpha * p[i]);
        // The residual is updated from q, which is at hand, rather than computed as b - A x, which
        // would cost a second product per iteration.
        r[i] = static_cast<T>(r[i] - alpha * q[i]);
      }
      if (std::sqrt(dot(r, r)) <= tol * bnorm) {
        done = true;
        break;
      }
      if (!m.apply(r, z)) return not_finite(name, "preconditioner"), nullptr;
      // beta needs the old rz, so rz is replaced after it. The new direction is the preconditioned
      // residual plus beta times the old p, which keeps successive directions conjugate with
      // respect to A.
      const double rz1 = dot(r, z), beta = rz1 / rz;
      rz = rz1;
      for (size_t i = 0; i < nz; ++i) p[i] = static_cast<T>(z[i] + beta * p[i]);
    }
  }
  // When the loop runs out, k is one past the limit: with a limit of 10 it ends as 11 and 10 is
  // stored. Convergence at iteration 4 stores 4. The early returns above leave the caller's value
  // as it was.
  if (iters) *iters = std::min(k, limit);
  if (!done) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NO_CONVERGENCE, name,
                  "The conjugate gradient iteration did not converge within %d iterations.", limit);
    return nullptr;
  }
  return result_of(o.find(IMSL_RETURN_USER), x);
}

// Restarted GMRES with the preconditioner on the right. Each cycle starts from a freshly computed
// residual, builds an orthonormal basis of up to kdim vectors, solves the small least-squares
// problem by Givens rotations, and corrects x. Because M is applied on the right, the norm tracked
// inside a cycle is that of the residual of the original system.
template <typename T>
T *gmres(const char *name, int n, void (*amultp)(T *, T *), const T *b, imslx::OptionList options) {
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER, "a"},
                                            {IMSL_GMRES_MAX_ITER, "a"},
                                            {IMSL_REL_ERR, "a"},
                                            {IMSL_HOUSEHOLDER_REORTHOG, ""},
                                            {IMSL_MAX_KRYLOV_SUBSPACE_DIM, "i"},
                                            {IMSL_PRECOND, "f"}};
  imslx::Options o(Half::Math, name, table, 6, options);
  if (!o.ok()) return nullptr;
  const imslx::Word *mi = o.find(IMSL_GMRES_MAX_ITER), *re = o.find(IMSL_REL_ERR),
                    *kw = o.find(IMSL_MAX_KRYLOV_SUBSPACE_DIM), *pw = o.find(IMSL_PRECOND);
  // For n below 1 the default is below 1 as well, but the message chain tests n first and so names
  // the order as the cause.
  const long kdim = kw ? kw->i : std::min(n, 20);
  if (n < 1 || !amultp || !b || kdim < 1 || kdim > n) {
    refuse_call(name, n,
                n < 1     ? "the order must be positive"
                : kdim < 1 || kdim > n ? "the Krylov subspace dimension must lie between 1 and n"
                          : "the product function or b is missing");
    return nullptr;
  }
  // Here the option turns on a second Gram-Schmidt pass over the basis, which restores
  // orthogonality lost to rounding at the cost of more inner products.
  const bool twice = o.find(IMSL_HOUSEHOLDER_REORTHOG);
  int *used = mi ? static_cast<int *>(mi->p) : nullptr;
  // The limit counts calls of amultp, including the one that opens each cycle, and not iterations
  // or cycles.
  const int limit = used ? *used : 1000;
  const double tol = re ? static_cast<double>(*static_cast<const T *>(re->p)) : default_tolerance<T>();
  Precond<T> m;
  if (pw) m.fn = reinterpret_cast<void (*)(T *, T *)>(pw->f);
  const size_t nz = static_cast<size_t>(n), kd = static_cast<size_t>(kdim);
  std::vector<T> x(nz), r(nz), z(nz), w(nz), t(nz);
  // One basis vector and one row of H more than kdim are kept, because step j writes v[j + 1] and
  // H(j + 1, j). The basis and the small system are held in double even when T is float.
  std::vector<std::vector<double>> v(kd + 1, std::vector<double>(nz));
  std::vector<double> h((kd + 1) * kd), cs(kd), sn(kd), g(kd + 1);
  auto H = [&](size_t i, size_t j) -> double & { return h[i * kd + j]; };
  const double bnorm = std::sqrt(dot(std::vector<T>(b, b + n), std::vector<T>(b, b + n)));
  int products = 0;
  bool done = bnorm == 0;
  // The residual b - a x of the current x.
  auto residual = [&]() -> bool {
    amultp(x.data(), w.data());
    ++products;
    if (!finite(w)) return false;
    for (size_t i = 0; i < nz; ++i) r[i] = static_cast<T>(static_cast<double>(b[i]) - w[i]);
    return true;
  };
  while (!done && products < limit) {
    if (!residual()) return not_finite(name, "matrix-vector product"), nullptr;
    double beta = std::sqrt(dot(r, r));
    // Convergence is accepted on this computed residual, not on the estimate that ends a cycle
    // early. A cycle that stops on its estimate therefore comes back here to be confirmed, or to
    // start another cycle.
    if (beta <= tol * bnorm) {
      done = true;
      break;
    }
    for (size_t i = 0; i < nz; ++i) v[0][i] = r[i] / beta;
    std::fill(g.begin(), g.end(), 0.0);
    g[0] = beta;
    size_t j = 0;
    for (; j < kd && products < limit; ++j) {
      for (size_t i = 0; i < nz; ++i) t[i] = static_cast<T>(v[j][i]);
      if (!m.apply(t, z)) return not_finite(name, "preconditioner"), nullptr;
      amultp(z.data(), w.data());
      ++products;
      if (!finite(w)) return not_finite(name, "matrix-vector product"), nullptr;
      std::vector<double> u(w.begin(), w.end());
      // Modified Gram-Schmidt: u is reduced by each basis vector before the next inner product is
      // taken. H accumulates the coefficients with +=, so that a second pass adds its small
      // corrections; this relies on H being zero when a cycle starts.
      for (int pass = 0; pass < (twice ? 2 : 1); ++pass)
        for (size_t i = 0; i <= j; ++i) {
          double s = 0;
          for (size_t l = 0; l < nz; ++l) s += u[l] * v[i][l];
          H(i, j) += s;
          for (size_t l = 0; l < nz; ++l) u[l] -= s * v[i][l];
        }
      double un = 0;
      for (double e : u) un += e * e;
      un = std::sqrt(un);
      H(j + 1, j) = un;
      // If nothing is left of u, v[j + 1] is not set. The test on un at the end of the step then
      // leaves the loop, so the vector is not used.
      if (un > 0)
        for (size_t l = 0; l < nz; ++l) v[j + 1][l] = u[l] / un;
      // The new column must go through the previous rotations in the order they were made before
      // its own can be found; otherwise it would not match the triangular form of the columns to
      // its left.
      for (size_t i = 0; i < j; ++i) {  // the earlier rotations
        const double a0 = H(i, j), a1 = H(i + 1, j);
        H(i, j) = cs[i] * a0 + sn[i] * a1;
        H(i + 1, j) = -sn[i] * a0 + cs[i] * a1;
      }
      // The new rotation clears the subdiagonal element. With H(j, j) = 3 and H(j + 1, j) = 4, d
      // is 5, cs 0.6 and sn 0.8; a g[j] of 10 then becomes 6, and g[j + 1] becomes -8. If both
      // elements are zero, the identity is used instead of dividing by 0.
      const double d = std::hypot(H(j, j), H(j + 1, j));
      cs[j] = d > 0 ? H(j, j) / d : 1;
      sn[j] = d > 0 ? H(j + 1, j) / d : 0;
      H(j, j) = d;
      H(j + 1, j) = 0;
      // g[j + 1] is set first because it needs the old g[j]. Its magnitude is the residual norm
      // that the least-squares solution with j + 1 columns would leave, known without forming x.
      g[j + 1] = -sn[j] * g[j];
      g[j] = cs[j] * g[j];
      if (std::fabs(g[j + 1]) <= tol * bnorm || un == 0) {
        // After the break, j must count the finished columns, as it does when the loop ends by its
        // own condition; the back substitution below uses it as the order of the system.
        ++j;
        break;
      }
    }
    // x += M^-1 V y with H y = g (upper triangular, j columns).
    std::vector<double> y(j);
    // Back substitution from the last row up. The index is unsigned, so it is tested before being
    // decremented. A zero on the diagonal gives a zero component instead of a division by 0.
    for (size_t i = j; i-- > 0;) {
      double s = g[i];
      for (size_t l = i + 1; l < j; ++l) s -= H(i, l) * y[l];
      y[i] = H(i, i) != 0 ? s / H(i, i) : 0;
    }
    std::vector<double> vy(nz);
    for (size_t i = 0; i < j; ++i)
      for (size_t l = 0; l < nz; ++l) vy[l] += v[i][l] * y[i];
    for (size_t l = 0; l < nz; ++l) t[l] = static_cast<T>(vy[l]);
    // The basis vectors are combined first and M is applied once to the sum, which avoids storing
    // every preconditioned vector. This is valid when the preconditioner is the same linear map at
    // each call.
    if (!m.apply(t, z)) return not_finite(name, "preconditioner"), nullptr;
    for (size_t l = 0; l < nz; ++l) x[l] = static_cast<T>(x[l] + z[l]);
    // Clears the coefficients for the next cycle, which adds to them.
    std::fill(h.begin(), h.end(), 0.0);
  }
  if (!done && products >= limit) {
    // The limit reached: the last update may still have converged.
    if (!residual()) return not_finite(name, "matrix-vector product"), nullptr;
    // This check costs one more product, and the count written to the caller includes it.
    done = std::sqrt(dot(r, r)) <= tol * bnorm;
  }
  // Stored for convergence and for an exhausted limit alike; the returns after a value that is not
  // finite leave the caller's number unchanged. For b = 0 it is 0.
  if (used) *used = products;
  if (!done) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_NO_CONVERGENCE, name,
                  "GMRES did not converge within %d matrix-vector products.", limit);
    return nullptr;
  }
  return result_of(o.find(IMSL_RETURN_USER), x);
}

}  // namespace

// The public functions add the name used in reports and the memory guard, and otherwise pass their
// arguments straight to the templates. The lambda captures by reference, which is fine as it runs
// before the function returns.
#define IMSLX_BAND_ENTRY(p, T)                                                                                     \
  T *imsl_##p##_lin_sol_gen_band(int n, const T *a, int nlca, int nuca, const T *b, imslx::OptionList options) {   \
    const char *name = "imsl_" #p "_lin_sol_gen_band";                                                             \
    return out_of_memory(name, [&] { return gen_band(name, n, a, nlca, nuca, b, options); });                     \
  }                                                                                                                \
  T *imsl_##p##_lin_sol_posdef_band(int n, const T *a, int ncoda, const T *b, imslx::OptionList options) {         \
    const char *name = "imsl_" #p "_lin_sol_posdef_band";                                                          \
    return out_of_memory(name, [&] { return posdef_band(name, n, a, ncoda, b, options); });                       \
  }
// The direct solvers exist for four element types; the iterative ones further down are
// instantiated for the two real types, as dot and finite work on real values.
IMSLX_BAND_ENTRY(f, float)
IMSLX_BAND_ENTRY(d, double)
IMSLX_BAND_ENTRY(c, std::complex<float>)
IMSLX_BAND_ENTRY(z, std::complex<double>)
#undef IMSLX_BAND_ENTRY

#define IMSLX_ITER_ENTRY(p, T)                                                                                     \
  T *imsl_##p##_lin_sol_def_cg(int n, void (*amultp)(T *, T *), const T *b, imslx::OptionList options) {           \
    const char *name = "imsl_" #p "_lin_sol_def_cg";                                                               \
    return out_of_memory(name, [&] { return def_cg(name, n, amultp, b, options); });                              \
  }                                                                                                                \
  T *imsl_##p##_lin_sol_gen_min_residual(int n, void (*amultp)(T *, T *), const T *b, imslx::OptionList options) { \
    const char *name = "imsl_" #p "_lin_sol_gen_min_residual";                                                     \
    return out_of_memory(name, [&] { return gmres(name, n, amultp, b, options); });                               \
  }
IMSLX_ITER_ENTRY(f, float)
IMSLX_ITER_ENTRY(d, double)
#undef IMSLX_ITER_ENTRY

// LU solutions and inverses on LAPACK. A row-major matrix is LAPACK's
// column-major transpose: the factor of a^T solves a x = b with TRANS = 'T',
// and the inverse of a^T, read row by row, is the inverse of a.
#include "linear.h"

#include <cfloat>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <new>
#include <vector>

extern "C" {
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
void cgesvd_(const char *, const char *, const int *, const int *, std::complex<float> *, const int *, float *,
             std::complex<float> *, const int *, std::complex<float> *, const int *, std::complex<float> *,
             const int *, float *, int *, size_t, size_t);
void zgesvd_(const char *, const char *, const int *, const int *, std::complex<double> *, const int *, double *,
             std::complex<double> *, const int *, std::complex<double> *, const int *, std::complex<double> *,
             const int *, double *, int *, size_t, size_t);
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
  const int k = std::min(m, n);
  int info = 0, lw = -1;
  float q = 0;
  sgesvd_("A", "S", &m, &n, a, &m, s, u, &m, vt, &k, &q, &lw, &info, 1, 1);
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
  lw = std::max(1, static_cast<int>(q));
  std::vector<double> w(static_cast<size_t>(lw));
  dgesvd_("A", "S", &m, &n, a, &m, s, u, &m, vt, &k, w.data(), &lw, &info, 1, 1);
  return info;
}
int gesvd_of(int m, int n, std::complex<float> *a, float *s, std::complex<float> *u, std::complex<float> *vt) {
  const int k = std::min(m, n);
  int info = 0, lw = -1;
  std::complex<float> q;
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
  if (m < 1 || n < 1 || static_cast<double>(m) * n > 2147483647.0 || !a) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                  "The matrix must have at least one row and one column (%d by %d).", m, n);
    return nullptr;
  }
  const int k = std::min(m, n);
  const size_t mn = static_cast<size_t>(m) * static_cast<size_t>(n);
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
  R cut = 0;
  if (rw) {
    const R tol = *static_cast<const R *>(rw[0].p);
    cut = tol >= 0 ? tol : -tol * s[0];
    int rank = 0;
    for (int l = 0; l < k; ++l)
      if (s[static_cast<size_t>(l)] > cut) ++rank;
    *static_cast<int *>(rw[1].p) = rank;
  }
  if (uw) std::copy(vt.begin(), vt.end(), static_cast<T *>(uw->p));
  auto v = [&](int i, int j) { return conj_of(up[static_cast<size_t>(i) + static_cast<size_t>(j) * n]); };
  if (vw) {
    T *out = static_cast<T *>(vw->p);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) out[static_cast<size_t>(i) * n + j] = v(i, j);
  }
  if (iw) {
    // The n by m inverse: V S^+ U^H over the values above the cut.
    T *out = static_cast<T *>(iw->p);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) {
        T acc{};
        for (int l = 0; l < k; ++l)
          if (s[static_cast<size_t>(l)] > cut && s[static_cast<size_t>(l)] > 0)
            acc += v(i, l) / s[static_cast<size_t>(l)] * conj_of(vt[static_cast<size_t>(j) * k + l]);
        out[static_cast<size_t>(i) * m + j] = acc;
      }
  }
  S *values = xw ? static_cast<S *>(xw->p) : static_cast<S *>(std::malloc(sizeof(S) * static_cast<size_t>(k)));
  if (!values) return nullptr;
  for (int l = 0; l < k; ++l) values[l] = S(s[static_cast<size_t>(l)]);
  return values;
}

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

template <typename T>
struct Lapack;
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

template <typename T>
T *lin_sol_gen(const char *name, int n, const T *a, const T *b, imslx::OptionList options) {
  using L = Lapack<T>;
  using R = typename L::Real;
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER, "a"}, {IMSL_INVERSE_USER, "a"}, {IMSL_INVERSE_ONLY, ""}};
  imslx::Options o(Half::Math, name, table, 3, options);
  if (!o.ok()) return nullptr;
  const bool inverse_only = o.find(IMSL_INVERSE_ONLY) != nullptr;
  const imslx::Word *inv_user = o.find(IMSL_INVERSE_USER), *x_user = o.find(IMSL_RETURN_USER);
  if (n < 1 || n > 46340 || !a || (!inverse_only && !b)) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name,
                  n < 1 || n > 46340 ? "The order %d must lie between 1 and 46340." : "The matrix or the right-hand side is missing (order %d).",
                  n);
    return nullptr;
  }
  const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
  std::vector<T> lu(a, a + nn);
  std::vector<int> piv(static_cast<size_t>(n));
  std::vector<R> w(static_cast<size_t>(n));
  const R anorm = L::lange(n, lu.data(), w.data());
  int info = 0;
  L::getrf(n, lu.data(), piv.data(), &info);
  if (info > 0) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_SINGULAR_MATRIX, name,
                  "The matrix is singular: U(%d,%d) of its LU factorisation is zero.", info, info);
    return nullptr;
  }
  R rcond = 0;
  L::gecon(n, lu.data(), anorm, &rcond, &info);
  const double eps = sizeof(R) == 4 ? FLT_EPSILON : DBL_EPSILON;
  if (!(rcond >= eps))
    imslx::report(Half::Math, imslx::WARNING, imslx::code::MATH_ILL_CONDITIONED, name,
                  "The matrix is too ill-conditioned: its estimated reciprocal condition number is %g.",
                  static_cast<double>(rcond));
  T *result = nullptr;
  if (!inverse_only) {
    result = x_user ? static_cast<T *>(x_user->p) : static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
    if (!result) return nullptr;
    std::vector<T> x(b, b + n);
    L::getrs(n, lu.data(), piv.data(), x.data(), &info);
    std::memcpy(result, x.data(), sizeof(T) * static_cast<size_t>(n));
  }
  if (inverse_only || inv_user) {
    int lw = -1;
    T query{};
    L::getri(n, lu.data(), piv.data(), &query, lw, &info);
    lw = std::max(n, static_cast<int>(std::real(query)));
    std::vector<T> work(static_cast<size_t>(lw));
    L::getri(n, lu.data(), piv.data(), work.data(), lw, &info);
    T *inv = inv_user ? static_cast<T *>(inv_user->p)
                      : (inverse_only ? static_cast<T *>(std::malloc(sizeof(T) * nn)) : nullptr);
    if (inv) std::memcpy(inv, lu.data(), sizeof(T) * nn);
    if (inverse_only) result = inv;
  }
  return result;
}

template <typename T>
T *guarded(const char *name, int n, const T *a, const T *b, imslx::OptionList options) {
  try {
    return lin_sol_gen(name, n, a, b, options);
  } catch (const std::bad_alloc &) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name,
                  "There is not enough memory for the working storage.");
    return nullptr;
  }
}

}  // namespace

float *imsl_f_lin_sol_gen(int n, const float *a, const float *b, imslx::OptionList options) {
  return guarded("imsl_f_lin_sol_gen", n, a, b, options);
}
double *imsl_d_lin_sol_gen(int n, const double *a, const double *b, imslx::OptionList options) {
  return guarded("imsl_d_lin_sol_gen", n, a, b, options);
}
std::complex<float> *imsl_c_lin_sol_gen(int n, const std::complex<float> *a, const std::complex<float> *b,
                                        imslx::OptionList options) {
  return guarded("imsl_c_lin_sol_gen", n, a, b, options);
}
std::complex<double> *imsl_z_lin_sol_gen(int n, const std::complex<double> *a, const std::complex<double> *b,
                                         imslx::OptionList options) {
  return guarded("imsl_z_lin_sol_gen", n, a, b, options);
}

float *imsl_f_lin_svd_gen(int m, int n, const float *a, imslx::OptionList options) {
  return svd_guarded<float, float>("imsl_f_lin_svd_gen", m, n, a, options);
}
double *imsl_d_lin_svd_gen(int m, int n, const double *a, imslx::OptionList options) {
  return svd_guarded<double, double>("imsl_d_lin_svd_gen", m, n, a, options);
}
std::complex<float> *imsl_c_lin_svd_gen(int m, int n, const std::complex<float> *a, imslx::OptionList options) {
  return svd_guarded<std::complex<float>, std::complex<float>>("imsl_c_lin_svd_gen", m, n, a, options);
}
std::complex<double> *imsl_z_lin_svd_gen(int m, int n, const std::complex<double> *a, imslx::OptionList options) {
  return svd_guarded<std::complex<double>, std::complex<double>>("imsl_z_lin_svd_gen", m, n, a, options);
}

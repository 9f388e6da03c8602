// LU solutions and inverses on LAPACK. A row-major matrix is LAPACK's
// column-major transpose: the factor of a^T solves a x = b with TRANS = 'T',
// and the inverse of a^T, read row by row, is the inverse of a.
#include "linear.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>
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

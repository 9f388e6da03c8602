// Multiple linear regression: Householder QR of the design in double
// precision whatever the element type, so single-precision fits lose only
// the rounding of their inputs and outputs.
#include "regress.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using imslx::Half;

namespace imslx {
namespace {
int32_t get32(const unsigned char *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(unsigned char *p, int32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

void relink_regression_record(unsigned char *rec, std::size_t es) {
  const long b = get32(rec + 8), d = get32(rec + 12), c = d - get32(rec + 16);
  const long sizes[10] = {b * d, b * b, d * d, d, b * d, c, c, c, b, b};
  unsigned char *p = rec + 120;
  for (int k = 0; k < 11; ++k) {
    std::memcpy(rec + 32 + 8 * k, &p, sizeof p);
    if (k < 10) p += static_cast<std::size_t>(sizes[k]) * es;
  }
}

void relink_poly_record(unsigned char *rec, std::size_t es) {
  const std::size_t first = es == 4 ? 32 : 64;
  const long m = get32(rec + poly_count_offset(es));
  const long sizes[3] = {m, m, m + 1};
  unsigned char *p = rec + first + 40;
  for (int k = 0; k < 4; ++k) {
    std::memcpy(rec + first + 8 * k, &p, sizeof p);
    if (k < 3) p += static_cast<std::size_t>(sizes[k]) * es;
  }
}
}  // namespace imslx

namespace {

template <typename T>
T *array_of(unsigned char *rec, int k) {
  T *p;
  std::memcpy(&p, rec + 32 + 8 * k, sizeof p);
  return p;
}

template <typename T>
T *poly_array(unsigned char *rec, int k) {
  T *p;
  std::memcpy(&p, rec + (sizeof(T) == 4 ? 32 : 64) + 8 * k, sizeof p);
  return p;
}
using imslx::Word;

template <typename T>
T *regression(const char *name, int n, int nind, const T *x, const T *y, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {IMSL_RETURN_USER_STAT, "a"}, {IMSL_NO_INTERCEPT, ""}, {IMSL_N_DEPENDENT, "i"}, {IMSL_REGRESSION_INFO, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  const bool intercept = !o.find(IMSL_NO_INTERCEPT);
  const imslx::Word *wb = o.find(IMSL_N_DEPENDENT);
  const long b = wb ? wb[0].i : 1;
  const long c = nind, d = nind + (intercept ? 1 : 0);
  if (n < 1 || nind < 0 || d < 1 || b < 1 || b > 1000000 || !x || !y) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                  "The number of observations (%d) and of dependent variables (%ld) must be positive, the "
                  "number of coefficients (%ld) at least one.",
                  n, b, d);
    return nullptr;
  }
  if (n < d) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                  "The %d observations cannot determine %ld coefficients.", n, d);
    return nullptr;
  }
  // Design (column-major n x d) and responses (column-major n x b).
  std::vector<double> a(static_cast<std::size_t>(n) * d), r(static_cast<std::size_t>(n) * b);
  for (long i = 0; i < n; ++i) {
    long j0 = 0;
    if (intercept) a[i] = 1.0, j0 = 1;
    for (long j = 0; j < c; ++j) a[(j + j0) * n + i] = x[i * c + j];
    for (long k = 0; k < b; ++k) r[k * n + i] = y[i * b + k];
  }
  std::vector<double> ymean(b, 0.0), tss(b, 0.0);
  for (long k = 0; k < b; ++k) {
    if (intercept) {
      for (long i = 0; i < n; ++i) ymean[k] += r[k * n + i];
      ymean[k] /= n;
    }
    for (long i = 0; i < n; ++i) tss[k] += (r[k * n + i] - ymean[k]) * (r[k * n + i] - ymean[k]);
  }
  // Householder QR, applying each reflection to the responses as well.
  double amax = 0.0;
  for (double v : a) amax = std::fmax(amax, std::fabs(v));
  const double tol = amax * n * std::numeric_limits<T>::epsilon();
  for (long j = 0; j < d; ++j) {
    double *col = &a[j * n];
    double norm = 0.0;
    for (long i = j; i < n; ++i) norm = std::hypot(norm, col[i]);
    if (!(norm > tol) || !std::isfinite(norm)) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                    "The design matrix is singular: coefficient %ld depends linearly on the ones before it.",
                    j + 1);
      return nullptr;
    }
    const double alpha = col[j] > 0 ? -norm : norm;
    col[j] -= alpha;
    const double vnorm2 = norm * norm - (col[j] + alpha) * (col[j] + alpha) + col[j] * col[j];
    auto reflect = [&](double *v) {
      double s = 0.0;
      for (long i = j; i < n; ++i) s += col[i] * v[i];
      s = 2.0 * s / vnorm2;
      for (long i = j; i < n; ++i) v[i] -= s * col[i];
    };
    for (long k = j + 1; k < d; ++k) reflect(&a[k * n]);
    for (long k = 0; k < b; ++k) reflect(&r[k * n]);
    col[j] = alpha;
  }
  // Back substitution per dependent variable; residual cross products from
  // the part of Q'y beyond the first d rows.
  std::vector<double> coef(static_cast<std::size_t>(b) * d);
  for (long k = 0; k < b; ++k)
    for (long j = d - 1; j >= 0; --j) {
      double s = r[k * n + j];
      for (long l = j + 1; l < d; ++l) s -= a[l * n + j] * coef[k * d + l];
      coef[k * d + j] = s / a[j * n + j];
    }
  std::vector<double> sscp(static_cast<std::size_t>(b) * b, 0.0);
  for (long k = 0; k < b; ++k)
    for (long m = 0; m < b; ++m)
      for (long i = d; i < n; ++i) sscp[k * b + m] += r[k * n + i] * r[m * n + i];
  // (X'X)^-1 = R^-1 R^-T.
  std::vector<double> rinv(static_cast<std::size_t>(d) * d, 0.0), xtxi(static_cast<std::size_t>(d) * d, 0.0);
  for (long j = 0; j < d; ++j) {
    rinv[j * d + j] = 1.0 / a[j * n + j];
    for (long i = j - 1; i >= 0; --i) {
      double s = 0.0;
      for (long l = i + 1; l <= j; ++l) s += a[l * n + i] * rinv[l * d + j];
      rinv[i * d + j] = -s / a[i * n + i];
    }
  }
  for (long i = 0; i < d; ++i)
    for (long j = 0; j < d; ++j) {
      double s = 0.0;
      for (long l = std::max(i, j); l < d; ++l) s += rinv[i * d + l] * rinv[j * d + l];
      xtxi[i * d + j] = s;
    }
  const double dfe = static_cast<double>(n - d);

  const imslx::Word *wc = o.find(IMSL_RETURN_USER_STAT);
  T *out = wc ? static_cast<T *>(wc[0].p) : static_cast<T *>(std::malloc(sizeof(T) * b * d));
  if (!out) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_INADEQUATE_SPACE, name, "Out of memory.");
    return nullptr;
  }
  for (long i = 0; i < b * d; ++i) out[i] = static_cast<T>(coef[i]);

  if (const imslx::Word *wi = o.find(IMSL_REGRESSION_INFO)) {
    const std::size_t bytes = imslx::regression_record_bytes(b, d, c, sizeof(T));
    auto *rec = static_cast<unsigned char *>(std::calloc(1, bytes));
    if (!rec) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_INADEQUATE_SPACE, name, "Out of memory.");
      return out;
    }
    imslx::put32(rec, n);
    imslx::put32(rec + 4, static_cast<int32_t>(d));
    imslx::put32(rec + 8, static_cast<int32_t>(b));
    imslx::put32(rec + 12, static_cast<int32_t>(d));
    imslx::put32(rec + 16, intercept ? 1 : 0);
    imslx::relink_regression_record(rec, sizeof(T));
    T *co = array_of<T>(rec, 0), *ss = array_of<T>(rec, 1), *xi = array_of<T>(rec, 2), *fl = array_of<T>(rec, 3);
    T *se = array_of<T>(rec, 4), *mean = array_of<T>(rec, 5), *mn = array_of<T>(rec, 6), *mx = array_of<T>(rec, 7);
    T *df = array_of<T>(rec, 8), *ts = array_of<T>(rec, 9), *ms = array_of<T>(rec, 10);
    for (long i = 0; i < b * d; ++i) co[i] = static_cast<T>(coef[i]);
    for (long i = 0; i < b * b; ++i) ss[i] = static_cast<T>(sscp[i]);
    for (long i = 0; i < d * d; ++i) xi[i] = static_cast<T>(xtxi[i]);
    for (long j = 0; j < d; ++j) fl[j] = 1;
    for (long k = 0; k < b; ++k) {
      const double s2 = dfe > 0 ? sscp[k * b + k] / dfe : std::numeric_limits<double>::quiet_NaN();
      df[k] = static_cast<T>(dfe);
      ts[k] = static_cast<T>(tss[k]);
      ms[k] = static_cast<T>(s2);
      for (long j = 0; j < d; ++j) se[k * d + j] = static_cast<T>(std::sqrt(s2 * xtxi[j * d + j]));
    }
    for (long j = 0; j < c; ++j) {
      double s = 0.0, lo = x[j], hi = x[j];
      for (long i = 0; i < n; ++i) {
        const double v = x[i * c + j];
        s += v, lo = std::fmin(lo, v), hi = std::fmax(hi, v);
      }
      mean[j] = static_cast<T>(s / n), mn[j] = static_cast<T>(lo), mx[j] = static_cast<T>(hi);
    }
    *static_cast<void **>(wi[0].p) = rec;
  }
  return out;
}

template <typename T>
T *prediction(const char *name, const void *record, int n, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER_STAT, "a"}};
  imslx::Options o(Half::Stat, name, table, 1, options);
  if (!o.ok()) return nullptr;
  auto *rec = static_cast<unsigned char *>(const_cast<void *>(record));
  if (n < 1 || !rec || !x) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                  "The number of observations to predict (%d) must be positive.", n);
    return nullptr;
  }
  const long b = imslx::get32(rec + 8), d = imslx::get32(rec + 12), icp = imslx::get32(rec + 16);
  if (b != 1) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                  "Prediction needs a fit of one dependent variable, not %ld.", b);
    return nullptr;
  }
  const long c = d - icp;
  const T *co = array_of<T>(rec, 0);
  const imslx::Word *wr = o.find(IMSL_RETURN_USER_STAT);
  T *out = wr ? static_cast<T *>(wr[0].p) : static_cast<T *>(std::malloc(sizeof(T) * n));
  if (!out) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_INADEQUATE_SPACE, name, "Out of memory.");
    return nullptr;
  }
  for (long i = 0; i < n; ++i) {
    double s = icp ? co[0] : 0.0;
    for (long j = 0; j < c; ++j) s += static_cast<double>(co[j + icp]) * x[i * c + j];
    out[i] = static_cast<T>(s);
  }
  return out;
}

}  // namespace

float *imsls_f_regression(int n, int nind, const float *x, const float *y, imslx::OptionList options) {
  return regression<float>("imsls_f_regression", n, nind, x, y, options);
}
double *imsls_d_regression(int n, int nind, const double *x, const double *y, imslx::OptionList options) {
  return regression<double>("imsls_d_regression", n, nind, x, y, options);
}
float *imsls_f_regression_prediction(const void *record, int n, const float *x, imslx::OptionList options) {
  return prediction<float>("imsls_f_regression_prediction", record, n, x, options);
}
double *imsls_d_regression_prediction(const void *record, int n, const double *x, imslx::OptionList options) {
  return prediction<double>("imsls_d_regression_prediction", record, n, x, options);
}

namespace {

template <typename T>
T *poly_regression(const char *name, const char *fit_name, int n, const T *x, const T *y, int degree,
                   imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER_STAT, "a"}, {IMSL_POLY_REGRESSION_INFO, "a"}};
  imslx::Options o(Half::Stat, name, table, 2, options);
  if (!o.ok()) return nullptr;
  if (degree < 1 || degree > 10000 || n < 1 || !x || !y) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                  "The degree (%d) and the number of observations (%d) must be positive.", degree, n);
    return nullptr;
  }
  const long m = degree + 1;
  // The powers of x as the independent variables of a multiple regression.
  std::vector<T> pw(static_cast<std::size_t>(n) * degree);
  for (long i = 0; i < n; ++i) {
    T p = 1;
    for (long j = 0; j < degree; ++j) pw[i * degree + j] = p *= x[i];
  }
  const imslx::Word *wc = o.find(IMSL_RETURN_USER_STAT);
  T *out = wc ? static_cast<T *>(wc[0].p) : static_cast<T *>(std::malloc(sizeof(T) * m));
  if (!out) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_INADEQUATE_SPACE, name, "Out of memory.");
    return nullptr;
  }
  const imslx::Word *wi = o.find(IMSL_POLY_REGRESSION_INFO);
  void *full = nullptr;
  const Word words[] = {Word::integer(IMSL_RETURN_USER_STAT), Word::address(out),
                        Word::integer(IMSL_REGRESSION_INFO), Word::address(&full)};
  if (!regression<T>(fit_name, n, degree, pw.data(), y, {words, wi ? 4u : 2u}) || !wi || !full) return out;
  auto *src = static_cast<unsigned char *>(full);
  const std::size_t es = sizeof(T);
  auto *rec = static_cast<unsigned char *>(std::calloc(1, imslx::poly_record_bytes(m, es)));
  if (!rec) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_INADEQUATE_SPACE, name, "Out of memory.");
    std::free(full);
    return out;
  }
  imslx::put32(rec + imslx::poly_count_offset(es), static_cast<int32_t>(m));
  imslx::relink_poly_record(rec, es);
  T *co = poly_array<T>(rec, 0), *se = poly_array<T>(rec, 1), *dg = poly_array<T>(rec, 2), *st = poly_array<T>(rec, 3);
  const T *fco = array_of<T>(src, 0), *fss = array_of<T>(src, 1), *fxi = array_of<T>(src, 2);
  const T *fse = array_of<T>(src, 4), *fdf = array_of<T>(src, 8), *fts = array_of<T>(src, 9), *fms = array_of<T>(src, 10);
  for (long j = 0; j < m; ++j) co[j] = fco[j], se[j] = fse[j], dg[j] = fxi[j * m + j];
  dg[m] = fss[0];
  st[0] = static_cast<T>(n), st[1] = fdf[0], st[2] = fms[0], st[3] = fts[0];
  std::free(full);
  *static_cast<void **>(wi[0].p) = rec;
  return out;
}

template <typename T>
T *poly_prediction(const char *name, const void *record, int n, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER_STAT, "a"}};
  imslx::Options o(Half::Stat, name, table, 1, options);
  if (!o.ok()) return nullptr;
  auto *rec = static_cast<unsigned char *>(const_cast<void *>(record));
  if (n < 1 || !rec || !x) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                  "The number of points to predict (%d) must be positive.", n);
    return nullptr;
  }
  const long m = imslx::get32(rec + imslx::poly_count_offset(sizeof(T)));
  const T *co = poly_array<T>(rec, 0);
  const imslx::Word *wr = o.find(IMSL_RETURN_USER_STAT);
  T *out = wr ? static_cast<T *>(wr[0].p) : static_cast<T *>(std::malloc(sizeof(T) * n));
  if (!out) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_INADEQUATE_SPACE, name, "Out of memory.");
    return nullptr;
  }
  for (long i = 0; i < n; ++i) {
    double s = 0.0;
    for (long j = m - 1; j >= 0; --j) s = s * x[i] + co[j];
    out[i] = static_cast<T>(s);
  }
  return out;
}

}  // namespace

float *imsls_f_poly_regression(int n, const float *x, const float *y, int degree, imslx::OptionList options) {
  return poly_regression<float>("imsls_f_poly_regression", "imsls_f_regression", n, x, y, degree, options);
}
double *imsls_d_poly_regression(int n, const double *x, const double *y, int degree, imslx::OptionList options) {
  return poly_regression<double>("imsls_d_poly_regression", "imsls_d_regression", n, x, y, degree, options);
}
float *imsls_f_poly_prediction(const void *record, int n, const float *x, imslx::OptionList options) {
  return poly_prediction<float>("imsls_f_poly_prediction", record, n, x, options);
}
double *imsls_d_poly_prediction(const void *record, int n, const double *x, imslx::OptionList options) {
  return poly_prediction<double>("imsls_d_poly_prediction", record, n, x, options);
}

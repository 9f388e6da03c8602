// Multiple linear regression: Householder QR of the weighted design in
// double precision whatever the element type, so single-precision fits lose
// only the rounding of their inputs and outputs; polynomial regression by
// weighted orthogonal polynomials.
#include "regress.h"
#include "stat_common.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_eigen.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using imslx::Half;
using imslx::stat::address;
using imslx::stat::cholesky;
using imslx::stat::domain;
using imslx::stat::result_array;
using imslx::stat::forward;
using imslx::stat::invert_spd;
using imslx::stat::out_of_memory;

namespace imslx {
namespace {
// Fits linear and polynomial regressions and derives tests, intervals and diagnostics from a
// stored fit. The fitting runs in double, in a Fit or an OrthoPoly, and results are narrowed to
// the caller's element type as they are written out. On request they also go into a record, one
// allocated block that holds counts, pointers into itself and the arrays. Summary, prediction and
// hypothesis functions work from that record without the original data, so it must come from the
// matching kind of fit with the same element type. For joint hypotheses, the partial function
// picks independent rows, scph builds a matrix from them, and the test takes that matrix with the
// same U.
int32_t get32(const unsigned char *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Copying bytes, as get32 does, means the record's counts need no particular alignment.
void put32(unsigned char *p, int32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

void relink_regression_record(unsigned char *rec, std::size_t es) {
  // The counts must already be in the record: b at byte 8, d at 12 and the intercept flag at 16,
  // so c is the number of coefficients without the intercept.
  const long b = get32(rec + 8), d = get32(rec + 12), c = d - get32(rec + 16);
  // Ten sizes place eleven arrays, as nothing follows the last one. The order is coefficients,
  // residual products, inverse matrix, flags, standard errors, means, minima, maxima, error
  // degrees of freedom, total sums of squares and mean squares. The indexes given to array_of
  // depend on it.
  const long sizes[10] = {b * d, b * b, d * d, d, b * d, c, c, c, b, b};
  // The eleven 8-byte pointers fill bytes 32 to 119, so the data start at 120. For b = 1, d = 3
  // and doubles, the coefficients lie at 120, the residual products at 144 and the inverse matrix
  // at 152. The pointers are absolute addresses, so a record copied elsewhere must be relinked
  // before use.
  unsigned char *p = rec + 120;
  for (int k = 0; k < 11; ++k) {
    std::memcpy(rec + 32 + 8 * k, &p, sizeof p);
    if (k < 10) p += static_cast<std::size_t>(sizes[k]) * es;
  }
}

void relink_poly_record(unsigned char *rec, std::size_t es) {
  // The pointer block starts at a different offset for each element size; poly_array must use the
  // same two offsets.
  const std::size_t first = es == 4 ? 32 : 64;
  const long m = get32(rec + poly_count_offset(es));
  // These are the sizes of the first three arrays: coefficients, recurrence a values, and the
  // gammas with one extra slot for the residual sum of squares. The fourth needs no size here.
  // With m = 3 and doubles the arrays begin at bytes 104, 128, 152 and 184.
  const long sizes[3] = {m, m, m + 1};
  unsigned char *p = rec + first + 40;
  for (int k = 0; k < 4; ++k) {
    std::memcpy(rec + first + 8 * k, &p, sizeof p);
    if (k < 3) p += static_cast<std::size_t>(sizes[k]) * es;
  }
}
}  // namespace imslx

namespace {

// The Euclidean norm of v[0..n): a plain sum of squares when that neither
// overflows nor loses the small values, else the scaled step-by-step form.
double norm2(const double *v, long n) {
  // Four independent partial sums let the processor overlap the additions; the loop after them
  // takes the up to three values left over.
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  long i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += v[i] * v[i];
    s1 += v[i + 1] * v[i + 1];
    s2 += v[i + 2] * v[i + 2];
    s3 += v[i + 3] * v[i + 3];
  }
  for (; i < n; ++i) s0 += v[i] * v[i];
  const double s = (s0 + s1) + (s2 + s3);
  // A sum outside this range may have overflowed or lost small squares. A single 1e200 squares to
  // infinity, yet the hypot loop still returns 1e200. NaN fails both comparisons and also takes
  // the slow path, as does a zero or empty vector, which gives 0.
  if (s > 1e-290 && s < 1e290) return std::sqrt(s);
  double norm = 0;
  for (i = 0; i < n; ++i) norm = std::hypot(norm, v[i]);
  return norm;
}

using imslx::Word;
// Marks a result that is undefined, such as a mean square without degrees of freedom. It passes
// through later arithmetic and survives narrowing to float.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads pointer k of a regression record. T must be the element type the record was written with,
// since nothing here checks it.
template <typename T>
T *array_of(unsigned char *rec, int k) {
  T *p;
  std::memcpy(&p, rec + 32 + 8 * k, sizeof p);
  return p;
}

// The same for a polynomial record, where the element size also decides where the pointers are.
template <typename T>
T *poly_array(unsigned char *rec, int k) {
  T *p;
  std::memcpy(&p, rec + (sizeof(T) == 4 ? 32 : 64) + 8 * k, sizeof p);
  return p;
}

// The weight times frequency of each row (0 for a row holding NaN) and the
// number of observations they count; false (reported) for a bad weight or
// frequency.
template <typename T>
bool row_weights(const char *name, long n, const T *weights, const T *freqs, std::vector<double> &wt, double *nobs,
                 const std::vector<bool> &missing) {
  wt.assign(static_cast<std::size_t>(n), 0.0);
  *nobs = 0;
  for (long i = 0; i < n; ++i) {
    const double w = weights ? static_cast<double>(weights[i]) : 1.0, f = freqs ? static_cast<double>(freqs[i]) : 1.0;
    // Written as a negated comparison so that NaN is refused too.
    if (!(w >= 0) || !std::isfinite(w)) return domain(name, "The weights must be finite and not negative.");
    if (!(f >= 0) || f != std::floor(f) || !std::isfinite(f))
      return domain(name, "The frequencies must be whole numbers, not negative.");
    // The checks above come first, so a bad weight or frequency is an error even on a row that
    // would be skipped.
    if (missing[i] || w == 0 || f == 0) continue;
    // The weight scales the row's influence, but only the frequency counts as observations: weight
    // 0.5 with frequency 3 adds 1.5 to the fit and 3 to *nobs.
    wt[i] = w * f;
    *nobs += f;
  }
  return true;
}

// A weighted least-squares fit in double precision.
struct Fit {
  // Sizes of the fit: n rows, b responses, c regressors, and d coefficients including the
  // intercept, which comes first when present.
  long n = 0, b = 1, c = 0, d = 0;
  bool intercept = true;
  // The number of columns kept as independent, at most the smaller of n and d.
  long rank = 0;
  // The observations are the sum of the frequencies of the rows used, and dfe is that sum less the
  // rank, so it can be zero or less.
  double nobs = 0, dfe = 0;
  std::vector<double> wt;                 // n: weight times frequency, 0 for rows left out
  std::vector<bool> missing;              // n: the row holds NaN
  std::vector<double> coef;               // b x d
  std::vector<double> sscp;               // b x b residual sums of squares and products
  std::vector<double> xtxi;               // d x d, rows and columns of dependent columns 0
  std::vector<double> flags;              // d: 1 estimated, 0 set to 0
  std::vector<double> ymean, tss;         // b
  std::vector<double> xmean, xmin, xmax;  // c
  std::vector<double> fitted;             // n x b
  // Error mean square of response k, from the diagonal of sscp; NaN when no degrees of freedom
  // remain, which then spreads to standard errors and covariances.
  double mse(long k) const { return dfe > 0 ? sscp[k * b + k] / dfe : kNaN; }
};

// Fills f, or reports and returns false. The steps build on each other: weights, then means and
// totals, then the QR, and from its triangle the coefficients, residual products and inverse
// matrix. A rank below d gives a warning and still succeeds.
template <typename T>
bool fit(const char *name, long n, long c, const T *x, const T *y, long b, bool intercept, const T *weights,
         const T *freqs, double tol, Fit &f) {
  const long d = c + (intercept ? 1 : 0);
  f.n = n, f.b = b, f.c = c, f.d = d, f.intercept = intercept;
  if (n < 1 || c < 0 || d < 1 || b < 1 || b > 1000000 || !x || !y) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                  "The number of observations (%ld) and of dependent variables (%ld) must be positive, the "
                  "number of coefficients (%ld) at least one.",
                  n, b, d);
    return false;
  }
  // A NaN in any regressor or response drops the whole row for all responses, so they share one
  // design matrix and one count of observations.
  f.missing.assign(static_cast<std::size_t>(n), false);
  for (long i = 0; i < n; ++i) {
    for (long j = 0; j < c; ++j) f.missing[i] = f.missing[i] || std::isnan(static_cast<double>(x[i * c + j]));
    for (long k = 0; k < b; ++k) f.missing[i] = f.missing[i] || std::isnan(static_cast<double>(y[i * b + k]));
  }
  if (!row_weights(name, n, weights, freqs, f.wt, &f.nobs, f.missing)) return false;
  if (f.nobs < 1) return domain(name, "No observation is left: every row holds NaN or has weight or frequency 0.");
  double sw = 0;
  for (double w : f.wt) sw += w;
  // Means, extremes and total sums of squares, weighted.
  f.xmean.assign(c, 0.0), f.xmin.assign(c, kNaN), f.xmax.assign(c, kNaN);
  f.ymean.assign(b, 0.0), f.tss.assign(b, 0.0);
  for (long i = 0; i < n; ++i) {
    // Skipping these rows matters because zero times NaN is NaN, which would spoil the means.
    if (f.wt[i] == 0) continue;
    for (long j = 0; j < c; ++j) {
      const double v = x[i * c + j];
      f.xmean[j] += f.wt[i] * v;
      // NaN here means that no value has been seen yet, so the first used row sets the extreme.
      f.xmin[j] = std::isnan(f.xmin[j]) ? v : std::fmin(f.xmin[j], v);
      f.xmax[j] = std::isnan(f.xmax[j]) ? v : std::fmax(f.xmax[j], v);
    }
    // Without an intercept ymean stays 0, so the total sum of squares below is taken about zero
    // instead of about the mean.
    if (intercept)
      for (long k = 0; k < b; ++k) f.ymean[k] += f.wt[i] * y[i * b + k];
  }
  for (long j = 0; j < c; ++j) f.xmean[j] /= sw;
  for (long k = 0; k < b; ++k) f.ymean[k] /= sw;
  for (long i = 0; i < n; ++i)
    for (long k = 0; k < b; ++k)
      if (f.wt[i] > 0) f.tss[k] += f.wt[i] * (y[i * b + k] - f.ymean[k]) * (y[i * b + k] - f.ymean[k]);
  // The weighted design (column-major n x d) and responses (n x b).
  std::vector<double> a(static_cast<std::size_t>(n) * d), r(static_cast<std::size_t>(n) * b);
  for (long i = 0; i < n; ++i) {
    // Scaling by the square root of the weight turns the weighted problem into an ordinary one,
    // since squaring a residual restores the weight. Rows of weight 0 stay all zero, so their NaN
    // values do not get in.
    const double s = std::sqrt(f.wt[i]);
    if (s == 0) continue;
    const long j0 = intercept ? 1 : 0;
    if (intercept) a[i] = s;
    for (long j = 0; j < c; ++j) a[(j + j0) * n + i] = s * x[i * c + j];
    for (long k = 0; k < b; ++k) r[k * n + i] = s * y[i * b + k];
  }
  for (double v : a)
    if (!std::isfinite(v)) return domain(name, "The observations must be finite.");
  // Householder QR, skipping a column whose part orthogonal to the ones
  // kept is below the tolerance; each reflection also acts on the responses.
  f.flags.assign(d, 0.0);
  // Maps a row of the triangle R to the design column that produced it; the two differ once a
  // column has been skipped.
  std::vector<long> piv;
  long rk = 0;
  for (long j = 0; j < d; ++j) {
    double *col = &a[j * n];
    // Reflections preserve length, so norm0 is still the column's original length, and norm is the
    // part not explained by the columns kept. For a column that is twice an earlier one, norm is
    // about 0.
    const double norm0 = norm2(col, n), norm = norm2(col + rk, n - rk);
    // A skipped column keeps flag 0 and coefficient 0. The strict, negated comparison also skips
    // an all-zero column when the tolerance is 0, and a NaN norm.
    if (rk == n || !(norm > tol * norm0)) continue;
    // Taking the sign opposite to the leading entry avoids cancellation in the subtraction. The
    // column (3, 4) has norm 5 and alpha -5, so the reflection vector is (8, 4) with squared
    // length 80, and it maps the column to (-5, 0).
    const double alpha = col[rk] > 0 ? -norm : norm;
    col[rk] -= alpha;
    double vnorm2 = 0;
    for (long i = rk; i < n; ++i) vnorm2 += col[i] * col[i];
    // Applies I - 2vv'/(v'v), with v held in col from row rk down. Rows above rk belong to
    // finished parts of R and are left alone.
    auto reflect = [&](double *v) {
      double s = 0.0;
      for (long i = rk; i < n; ++i) s += col[i] * v[i];
      s = 2.0 * s / vnorm2;
      for (long i = rk; i < n; ++i) v[i] -= s * col[i];
    };
    // The later columns and the responses each take the reflection on
    // their own: they are spread over the threads.
    const long later = d - j - 1;
    // A task writes to one column and only reads col and vnorm2, so tasks do not interfere.
    // Indexes below later address design columns, the remaining b the responses.
    imslx::parallel_for(later + b, static_cast<double>(later + b) * static_cast<double>(n - rk), [&](long lo, long hi) {
      for (long q = lo; q < hi; ++q) reflect(q < later ? &a[(j + 1 + q) * n] : &r[(q - later) * n]);
    });
    // The diagonal of R may go in only now, because until here this slot held the first entry of
    // the reflection vector. The entries below it keep the rest of that vector and are not zeros.
    col[rk] = alpha;
    f.flags[j] = 1;
    piv.push_back(j);
    ++rk;
  }
  f.rank = rk;
  if (rk == 0) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                  "The design matrix is singular: no coefficient can be estimated.");
    return false;
  }
  if (rk < d)
    imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_SINGULAR_MATRIX, name,
                  "The design matrix is singular: %ld of the %ld coefficients depend linearly on the ones before "
                  "them and are set to 0.",
                  d - rk, d);
  // R(t, u) of the kept columns is a[piv[u] * n + t].
  auto R = [&](long t, long u) { return a[piv[u] * n + t]; };
  f.coef.assign(static_cast<std::size_t>(b) * d, 0.0);
  // Back substitution from the last kept column up. Results go to the original column positions,
  // so skipped columns keep their 0.
  for (long k = 0; k < b; ++k)
    for (long t = rk - 1; t >= 0; --t) {
      double s = r[k * n + t];
      for (long u = t + 1; u < rk; ++u) s -= R(t, u) * f.coef[k * d + piv[u]];
      f.coef[k * d + piv[t]] = s / R(t, t);
    }
  // After the reflections, rows rk and below of the responses hold exactly the part the design
  // cannot explain. Their products are therefore the residual ones, with no need to subtract
  // fitted values. When rk equals n they are all 0.
  f.sscp.assign(static_cast<std::size_t>(b) * b, 0.0);
  for (long k = 0; k < b; ++k)
    for (long m = 0; m < b; ++m)
      for (long i = rk; i < n; ++i) f.sscp[k * b + m] += r[k * n + i] * r[m * n + i];
  // (X'WX)^-1 of the kept columns = R^-1 R^-T.
  std::vector<double> rinv(static_cast<std::size_t>(rk) * rk, 0.0);
  // Inverts the triangle column by column, going upward from the diagonal. For R = (2, 1; 0, 4)
  // the diagonal becomes 0.5 and 0.25, and the corner is -(1 * 0.25) / 2 = -0.125.
  for (long u = 0; u < rk; ++u) {
    rinv[u * rk + u] = 1.0 / R(u, u);
    for (long t = u - 1; t >= 0; --t) {
      double s = 0.0;
      for (long l = t + 1; l <= u; ++l) s += R(t, l) * rinv[l * rk + u];
      rinv[t * rk + u] = -s / R(t, t);
    }
  }
  f.xtxi.assign(static_cast<std::size_t>(d) * d, 0.0);
  for (long t = 0; t < rk; ++t)
    for (long u = 0; u < rk; ++u) {
      double s = 0.0;
      // The inverse is upper triangular, so terms before the larger of t and u are zero and can be
      // left out.
      for (long l = std::max(t, u); l < rk; ++l) s += rinv[t * rk + l] * rinv[u * rk + l];
      f.xtxi[piv[t] * d + piv[u]] = s;
    }
  f.dfe = f.nobs - static_cast<double>(rk);
  // Rows holding NaN keep a NaN fitted value. Rows with weight or frequency 0 but complete data
  // took no part in the fit and still get a prediction.
  f.fitted.assign(static_cast<std::size_t>(n) * b, kNaN);
  for (long i = 0; i < n; ++i) {
    if (f.missing[i]) continue;
    for (long k = 0; k < b; ++k) {
      double s = intercept ? f.coef[k * d] : 0.0;
      for (long j = 0; j < c; ++j) s += f.coef[k * d + j + (intercept ? 1 : 0)] * x[i * c + j];
      f.fitted[i * b + k] = s;
    }
  }
  return true;
}

// The 15 numbers of the analysis of variance (see regress.h).
void anova(double dfm, double dfe, double dft, double sse, double tss, double ymean, double *t) {
  // The model sum of squares comes from the difference, so tss and sse must be about the same
  // centre. Missing degrees of freedom give NaN, which carries on into F and its probability.
  const double ssm = tss - sse, msm = dfm > 0 ? ssm / dfm : kNaN, mse = dfe > 0 ? sse / dfe : kNaN;
  const double fv = msm / mse;
  t[0] = dfm, t[1] = dfe, t[2] = dft, t[3] = ssm, t[4] = sse, t[5] = tss, t[6] = msm, t[7] = mse, t[8] = fv;
  t[9] = std::isnan(fv) ? kNaN : gsl_cdf_fdist_Q(fv, dfm, dfe);
  // With dfm 1, dfe 8, dft 9, sse 20 and tss 100, the model sum is 80, the mean square error 2.5
  // and F is 32. R-squared is then 80 percent, and the adjusted value 100 * (1 - 2.5 / 11.11) =
  // 77.5 percent.
  t[10] = 100 * ssm / tss;
  t[11] = 100 * (1 - mse / (tss / dft));
  t[12] = std::sqrt(mse);
  t[13] = ymean;
  t[14] = 100 * std::sqrt(mse) / ymean;
}

// The narrowing step: values computed in double are rounded to T here, once.
template <typename T>
void put(T *dst, const double *src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<T>(src[i]);
}

// Reads the options, runs fit and hands out the results asked for. The coefficients are laid out b
// by d, one response after another. Optional outputs are written after the fit has succeeded, so a
// failed fit leaves them untouched.
template <typename T>
T *regression(const char *name, int n, int nind, const T *x, const T *y, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {IMSL_RETURN_USER_STAT, "a"}, {IMSL_NO_INTERCEPT, ""},      {IMSL_N_DEPENDENT, "i"},
      {IMSL_TOLERANCE, "a"},        {IMSL_WEIGHTS, "a"},          {IMSL_FREQUENCIES, "a"},
      {IMSL_ANOVA_TABLE_USER, "a"}, {IMSL_RESIDUAL_USER, "a"},    {IMSL_X_MEAN, "a"},
      {IMSL_COEF_COVARIANCES_USER, "a"}, {IMSL_RANK, "a"},        {IMSL_REGRESSION_INFO, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  const Word *wb = o.find(IMSL_N_DEPENDENT);
  const long b = wb ? wb[0].i : 1;
  // The default follows the caller's type although the work is in double, because float data carry
  // only float accuracy: about 1.2e-5 for float and 2.2e-14 for double.
  double tol = 100 * std::numeric_limits<T>::epsilon();
  if (const T *pt = address<const T>(o, IMSL_TOLERANCE)) {
    tol = static_cast<double>(*pt);
    if (!(tol >= 0 && tol < 1)) return domain(name, "The tolerance must lie in [0, 1)."), nullptr;
  }
  Fit f;
  if (!fit<T>(name, n, nind, x, y, b, !o.find(IMSL_NO_INTERCEPT), address<const T>(o, IMSL_WEIGHTS),
              address<const T>(o, IMSL_FREQUENCIES), tol, f))
    return nullptr;
  const long d = f.d, c = f.c;
  T *out = result_array<T>(name, o, IMSL_RETURN_USER_STAT, b * d);
  if (!out) return nullptr;
  put(out, f.coef.data(), f.coef.size());
  if (T *t = address<T>(o, IMSL_ANOVA_TABLE_USER))
    for (long k = 0; k < b; ++k) {
      double row[15];
      const double icp = f.intercept ? 1 : 0;
      // The intercept is not counted as a model term, so it comes off both the model and the total
      // degrees of freedom, matching a total sum of squares taken about the mean.
      anova(static_cast<double>(f.rank) - icp, f.dfe, f.nobs - icp, f.sscp[k * b + k], f.tss[k], f.ymean[k], row);
      put(t + 15 * k, row, 15);
    }
  // These are plain residuals, not scaled by the weights; a row holding NaN gets NaN.
  if (T *res = address<T>(o, IMSL_RESIDUAL_USER))
    for (long i = 0; i < n * b; ++i) res[i] = static_cast<T>(static_cast<double>(y[i]) - f.fitted[i]);
  if (T *xm = address<T>(o, IMSL_X_MEAN)) put(xm, f.xmean.data(), c);
  if (T *cv = address<T>(o, IMSL_COEF_COVARIANCES_USER))
    for (long k = 0; k < b; ++k)
      for (long i = 0; i < d * d; ++i) cv[k * d * d + i] = static_cast<T>(f.mse(k) * f.xtxi[i]);
  if (int *rk = address<int>(o, IMSL_RANK)) *rk = static_cast<int>(f.rank);
  // The record is a single block passed to the caller through the option's pointer, with nothing
  // inside it allocated separately. If it cannot be allocated, the error is reported and the
  // coefficients are still returned.
  if (const Word *wi = o.find(IMSL_REGRESSION_INFO)) {
    const std::size_t bytes = imslx::regression_record_bytes(b, d, c, sizeof(T));
    auto *rec = static_cast<unsigned char *>(std::calloc(1, bytes));
    if (!rec) return out_of_memory(name), out;
    // The cap keeps the count inside 32 bits. The error degrees of freedom are stored separately
    // and are not affected by it.
    imslx::put32(rec, static_cast<int32_t>(std::min(f.nobs, 2e9)));
    imslx::put32(rec + 4, static_cast<int32_t>(f.rank));
    imslx::put32(rec + 8, static_cast<int32_t>(b));
    imslx::put32(rec + 12, static_cast<int32_t>(d));
    imslx::put32(rec + 16, f.intercept ? 1 : 0);
    // This must come after the counts, which determine the array positions, and before the first
    // array_of, which reads the pointers set here.
    imslx::relink_regression_record(rec, sizeof(T));
    put(array_of<T>(rec, 0), f.coef.data(), f.coef.size());
    put(array_of<T>(rec, 1), f.sscp.data(), f.sscp.size());
    put(array_of<T>(rec, 2), f.xtxi.data(), f.xtxi.size());
    put(array_of<T>(rec, 3), f.flags.data(), f.flags.size());
    T *se = array_of<T>(rec, 4);
    for (long k = 0; k < b; ++k) {
      // The degrees of freedom are the same for all responses but are stored once for each, beside
      // the total sum of squares and the mean square.
      array_of<T>(rec, 8)[k] = static_cast<T>(f.dfe);
      array_of<T>(rec, 9)[k] = static_cast<T>(f.tss[k]);
      array_of<T>(rec, 10)[k] = static_cast<T>(f.mse(k));
      for (long j = 0; j < d; ++j) se[k * d + j] = static_cast<T>(std::sqrt(f.mse(k) * f.xtxi[j * d + j]));
    }
    put(array_of<T>(rec, 5), f.xmean.data(), c);
    put(array_of<T>(rec, 6), f.xmin.data(), c);
    put(array_of<T>(rec, 7), f.xmax.data(), c);
    *static_cast<void **>(wi[0].p) = rec;
  }
  return out;
}

// Derives coefficient tests and variance inflation factors from a record alone. The const_cast
// serves helpers that take a plain pointer; the record is not changed here.
template <typename T>
void regression_summary(const char *name, const void *record, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_COEF_T_TESTS_USER, "a"}, {IMSL_COEF_VIF_USER, "a"}};
  imslx::Options o(Half::Stat, name, table, 2, options);
  if (!o.ok()) return;
  auto *rec = static_cast<unsigned char *>(const_cast<void *>(record));
  if (!rec) return static_cast<void>(domain(name, "There is no regression record."));
  const long b = imslx::get32(rec + 8), d = imslx::get32(rec + 12), icp = imslx::get32(rec + 16);
  const T *co = array_of<T>(rec, 0), *xi = array_of<T>(rec, 2), *fl = array_of<T>(rec, 3), *se = array_of<T>(rec, 4);
  const T *df = array_of<T>(rec, 8);
  if (T *t = address<T>(o, IMSL_COEF_T_TESTS_USER))
    for (long k = 0; k < b; ++k)
      for (long j = 0; j < d; ++j) {
        T *row = t + (k * d + j) * 4;
        // A coefficient that was set to 0 because its column was dependent has no test, so its t
        // and probability are NaN.
        const double est = co[k * d + j], s = se[k * d + j], tv = fl[j] != 0 ? est / s : kNaN;
        row[0] = static_cast<T>(est), row[1] = static_cast<T>(s), row[2] = static_cast<T>(tv);
        // The probability is two-sided. An infinite t, from a zero standard error, also gives NaN.
        row[3] = static_cast<T>(std::isfinite(tv) && df[k] > 0 ? 2 * gsl_cdf_tdist_Q(std::fabs(tv), df[k]) : kNaN);
      }
  if (T *vif = address<T>(o, IMSL_COEF_VIF_USER)) {
    // The variables' block of (X'WX)^-1, inverted, holds their (centred,
    // with an intercept) cross products: VIF_j = [block^-1]_jj [block]_jj.
    std::vector<long> keep;
    // Starts past the intercept, which has no inflation factor, and leaves out dependent columns,
    // whose zero rows would make the block singular.
    for (long j = icp; j < d; ++j)
      if (fl[j] != 0) keep.push_back(j);
    const long m = static_cast<long>(keep.size());
    std::vector<double> blk(static_cast<std::size_t>(m) * m);
    for (long u = 0; u < m; ++u)
      for (long v = 0; v < m; ++v) blk[u * m + v] = xi[keep[u] * d + keep[v]];
    // Dependent columns keep this 0 in the output.
    for (long j = 0; j < d; ++j) vif[j] = 0;
    if (!invert_spd(blk, m)) return static_cast<void>(domain(name, "The record's inverse matrix is not positive definite."));
    // After the inversion blk holds the cross products. For two regressors of unit length with
    // correlation 0.6, the block's diagonal is 1 / (1 - 0.36) = 1.5625 and its inverse has 1
    // there, so both factors are 1.5625.
    for (long u = 0; u < m; ++u) vif[keep[u]] = static_cast<T>(xi[keep[u] * d + keep[u]] * blk[u * m + u]);
  }
}

// Intervals and diagnostics at n points from the predicted values, the
// variance factors x'Vx (in units of the error variance), the error mean
// square and degrees of freedom and the number of coefficients estimated.
template <typename T>
bool predict_extras(const char *name, const imslx::Options &o, long n, const double *yhat, const double *q, double mse,
                    double dfe, double p) {
  const T *w = address<const T>(o, IMSL_WEIGHTS), *y = address<const T>(o, IMSL_Y);
  double conf = 95;
  if (const T *pc = address<const T>(o, IMSL_CONFIDENCE)) conf = static_cast<double>(*pc);
  if (!(conf > 0 && conf < 100)) return domain(name, "The confidence level must lie strictly between 0 and 100 percent.");
  // Zero is refused here, unlike in a fit, because the interval for a new observation divides by
  // the weight.
  for (long i = 0; w && i < n; ++i)
    if (!(w[i] > 0) || !std::isfinite(static_cast<double>(w[i]))) return domain(name, "The weights must be positive and finite.");
  const int need_y[] = {IMSL_RESIDUAL_USER, IMSL_STANDARDIZED_RESIDUAL_USER, IMSL_DELETED_RESIDUAL_USER,
                        IMSL_COOKSD_USER, IMSL_DFFITS_USER};
  // Checked before any interval or diagnostic is written, so a call without Y fails as a whole.
  for (int code : need_y)
    if (o.find(code) && !y) return domain(name, "The residuals and case diagnostics need the observed values (Y).");
  const double alpha = 1 - conf / 100, s = std::sqrt(mse);
  // Half of alpha goes into each tail: at 95 percent the quantile cuts off 0.025 above. Without
  // error degrees of freedom the limits become NaN.
  const double tq = dfe > 0 ? gsl_cdf_tdist_Qinv(alpha / 2, dfe) : kNaN;
  // Scheffé's multiplier holds for all points at once, which is why it depends on the number of
  // coefficients p.
  const double sq = dfe > 0 ? std::sqrt(p * gsl_cdf_fdist_Qinv(alpha, p, dfe)) : kNaN;
  // Writes yhat minus and plus the half-width into the option's two arrays, lower first, and does
  // nothing when the option is absent.
  auto limits = [&](int code, auto half) {
    T *lo = address<T>(o, code, 0), *hi = address<T>(o, code, 1);
    if (!lo) return;
    for (long i = 0; i < n; ++i) {
      const double h = half(i);
      lo[i] = static_cast<T>(yhat[i] - h), hi[i] = static_cast<T>(yhat[i] + h);
    }
  };
  auto wt = [&](long i) { return w ? static_cast<double>(w[i]) : 1.0; };
  limits(IMSL_SCHEFFE_CI_USER, [&](long i) { return sq * s * std::sqrt(q[i]); });
  limits(IMSL_POINTWISE_CI_POP_MEAN_USER, [&](long i) { return tq * s * std::sqrt(q[i]); });
  // The added 1 / weight is the new observation's own variance, on top of the uncertainty of the
  // fitted mean.
  limits(IMSL_POINTWISE_CI_NEW_SAMPLE_USER, [&](long i) { return tq * s * std::sqrt(q[i] + 1 / wt(i)); });
  T *lev = address<T>(o, IMSL_LEVERAGE_USER), *res = address<T>(o, IMSL_RESIDUAL_USER);
  T *sr = address<T>(o, IMSL_STANDARDIZED_RESIDUAL_USER), *dr = address<T>(o, IMSL_DELETED_RESIDUAL_USER);
  T *cd = address<T>(o, IMSL_COOKSD_USER), *dff = address<T>(o, IMSL_DFFITS_USER);
  for (long i = 0; i < n; ++i) {
    // The leverage. It and the diagnostics that use it describe the fit when the points and
    // weights are those of the fit itself.
    const double h = wt(i) * q[i];
    if (lev) lev[i] = static_cast<T>(h);
    if (!y) continue;
    const double e = static_cast<double>(y[i]) - yhat[i], ew = e * std::sqrt(wt(i));
    const double r = ew / (s * std::sqrt(1 - h));
    // The error variance with point i left out, obtained without refitting. With dfe 10, mse 2, a
    // weighted residual of 2 and h = 0.2, it is (20 - 4 / 0.8) / 9 = 1.667, so the deleted
    // residual is 2 / sqrt(1.667 * 0.8) = 1.73.
    const double s2i = (dfe * mse - ew * ew / (1 - h)) / (dfe - 1);
    const double t = s2i > 0 ? ew / std::sqrt(s2i * (1 - h)) : kNaN;
    if (res) res[i] = static_cast<T>(e);
    if (sr) sr[i] = static_cast<T>(r);
    if (dr) dr[i] = static_cast<T>(t);
    // Cook's distance combines the size of the residual with the pull of the point. With the
    // squared standardized residual 2.5, p = 2 and h = 0.2, it is 1.25 * 0.25 = 0.3125.
    if (cd) cd[i] = static_cast<T>(r * r / p * h / (1 - h));
    if (dff) dff[i] = static_cast<T>(t * std::sqrt(h / (1 - h)));
  }
  return true;
}

// Shared by the linear and the polynomial prediction, so both take the same options. A letter
// stands for one argument; the interval options have two, the arrays of lower and upper limits.
const imslx::OptionSpec kPredictionTable[] = {
    {IMSL_RETURN_USER_STAT, "a"},
    {IMSL_WEIGHTS, "a"},
    {IMSL_CONFIDENCE, "a"},
    {IMSL_Y, "a"},
    {IMSL_SCHEFFE_CI_USER, "aa"},
    {IMSL_POINTWISE_CI_POP_MEAN_USER, "aa"},
    {IMSL_POINTWISE_CI_NEW_SAMPLE_USER, "aa"},
    {IMSL_LEVERAGE_USER, "a"},
    {IMSL_RESIDUAL_USER, "a"},
    {IMSL_STANDARDIZED_RESIDUAL_USER, "a"},
    {IMSL_DELETED_RESIDUAL_USER, "a"},
    {IMSL_COOKSD_USER, "a"},
    {IMSL_DFFITS_USER, "a"}};

// Evaluates a one-response fit at n new points and passes the variance factors to predict_extras.
// The rows of x hold the regressors without the intercept, in the order used in the fit.
template <typename T>
T *prediction(const char *name, const void *record, int n, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  imslx::Options o(Half::Stat, name, kPredictionTable, sizeof kPredictionTable / sizeof kPredictionTable[0], options);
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
  const T *co = array_of<T>(rec, 0), *xi = array_of<T>(rec, 2), *fl = array_of<T>(rec, 3);
  // Counts the estimated coefficients, which is the p of the Scheffé limits and of Cook's
  // distance; dependent columns do not count.
  double p = 0;
  for (long j = 0; j < d; ++j) p += fl[j] != 0;
  std::vector<double> yhat(n), q(n), row(d);
  for (long i = 0; i < n; ++i) {
    if (icp) row[0] = 1;
    for (long j = 0; j < c; ++j) row[j + icp] = x[i * c + j];
    double s = 0, v = 0;
    for (long j = 0; j < d; ++j) {
      s += static_cast<double>(co[j]) * row[j];
      // The quadratic form x'Vx gives the variance of the prediction in units of the error
      // variance. Dependent columns have zero rows in the matrix and zero coefficients, so their
      // values do not matter.
      for (long k = 0; k < d; ++k) v += row[j] * static_cast<double>(xi[j * d + k]) * row[k];
    }
    yhat[i] = s, q[i] = v;
  }
  // Runs before the result array is obtained, so an invalid option returns null with nothing to
  // release.
  if (!predict_extras<T>(name, o, n, yhat.data(), q.data(), array_of<T>(rec, 10)[0], array_of<T>(rec, 8)[0], p))
    return nullptr;
  T *out = result_array<T>(name, o, IMSL_RETURN_USER_STAT, n);
  if (!out) return nullptr;
  put(out, yhat.data(), n);
  return out;
}

}  // namespace

namespace {

// The B x nu matrix U of an IMSL_U option (identity by default).
template <typename T>
bool u_matrix(const char *name, const imslx::Options &o, long b, long *nu, std::vector<double> &u) {
  const Word *w = o.find(IMSL_U);
  if (!w) {
    *nu = b;
    // With the identity the hypothesis covers each dependent variable separately, and the
    // resulting matrix is b by b.
    u.assign(static_cast<std::size_t>(b) * b, 0.0);
    for (long k = 0; k < b; ++k) u[k * b + k] = 1;
    return true;
  }
  *nu = w[0].i;
  if (*nu < 1 || *nu > b) return domain(name, "U must have from 1 to B (the number of dependent variables) columns.");
  const T *p = static_cast<const T *>(w[1].p);
  // Stored by rows, b by nu, and widened to double.
  u.assign(p, p + b * *nu);
  return true;
}

// Computes the matrix of sums of squares and cross products M'(H V H')^-1 M for the hypothesis H
// beta U = G, where V is the record's inverse matrix. It is formed through a Cholesky factor,
// without an explicit inverse.
template <typename T>
T *hypothesis_scph(const char *name, const void *record, int nh, const T *h, T *dfh, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_RETURN_USER_STAT, "a"}, {IMSL_U, "ia"}, {IMSL_G, "a"}};
  imslx::Options o(Half::Stat, name, table, 3, options);
  if (!o.ok()) return nullptr;
  auto *rec = static_cast<unsigned char *>(const_cast<void *>(record));
  if (!rec || !h || nh < 1) return domain(name, "The hypothesis needs at least one row."), nullptr;
  const long b = imslx::get32(rec + 8), d = imslx::get32(rec + 12);
  long nu = 0;
  std::vector<double> u;
  if (!u_matrix<T>(name, o, b, &nu, u)) return nullptr;
  const T *co = array_of<T>(rec, 0), *xi = array_of<T>(rec, 2);
  const T *g = address<const T>(o, IMSL_G);
  // M = H beta U - G (nh x nu), beta(j, k) = co[k * d + j].
  std::vector<double> m(static_cast<std::size_t>(nh) * nu, 0.0);
  for (long i = 0; i < nh; ++i)
    for (long c = 0; c < nu; ++c) {
      double s = 0;
      for (long j = 0; j < d; ++j)
        for (long k = 0; k < b; ++k) s += static_cast<double>(h[i * d + j]) * co[k * d + j] * u[k * nu + c];
      m[i * nu + c] = s - (g ? static_cast<double>(g[i * nu + c]) : 0.0);
    }
  std::vector<double> q(static_cast<std::size_t>(nh) * nh, 0.0);
  for (long i = 0; i < nh; ++i)
    for (long k = 0; k < nh; ++k) {
      double s = 0;
      for (long j = 0; j < d; ++j)
        for (long l = 0; l < d; ++l) s += static_cast<double>(h[i * d + j]) * xi[j * d + l] * h[k * d + l];
      q[i * nh + k] = s;
    }
  // Fails when rows of H depend on each other or involve only coefficients that were not
  // estimated. Choosing the rows with hypothesis_partial first avoids this.
  if (!cholesky(q, nh)) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                  "The hypothesis is not of full rank: H (X'X)^-1 H' is singular.");
    return nullptr;
  }
  // Replaces M by L^-1 M, so the product of its columns below is the wanted matrix. For one row
  // with estimate 3 and variance factor 0.5, M becomes 3 / 0.7071 = 4.243, and its square is 9 /
  // 0.5 = 18.
  forward(q, nh, m.data(), nu);
  T *out = result_array<T>(name, o, IMSL_RETURN_USER_STAT, nu * nu);
  if (!out) return nullptr;
  for (long r = 0; r < nu; ++r)
    for (long c = 0; c < nu; ++c) {
      double s = 0;
      for (long i = 0; i < nh; ++i) s += m[i * nu + r] * m[i * nu + c];
      out[r * nu + c] = static_cast<T>(s);
    }
  if (dfh) *dfh = static_cast<T>(nh);
  return out;
}

// Tests a hypothesis from the matrix that hypothesis_scph produced, by comparing it with the error
// matrix of the fit. U must be the same in both calls, since it sets the size p of scph. The
// return value is the probability for Wilks' lambda, or NaN after an error.
template <typename T>
T hypothesis_test(const char *name, const void *record, T dfh_in, const T *scph, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {IMSL_U, "ia"}, {IMSL_WILKS, "aa"}, {IMSL_ROY, "aa"}, {IMSL_HOTELLING, "aa"}, {IMSL_PILLAI, "aa"}};
  imslx::Options o(Half::Stat, name, table, 5, options);
  if (!o.ok()) return static_cast<T>(kNaN);
  auto *rec = static_cast<unsigned char *>(const_cast<void *>(record));
  const double q = dfh_in;
  if (!rec || !scph || !(q >= 1) || q != std::floor(q))
    return domain(name, "The hypothesis's degrees of freedom must be a whole number, at least 1."), static_cast<T>(kNaN);
  const long b = imslx::get32(rec + 8);
  long p = 0;
  std::vector<double> u;
  if (!u_matrix<T>(name, o, b, &p, u)) return static_cast<T>(kNaN);
  const T *ss = array_of<T>(rec, 1);
  const double v = array_of<T>(rec, 8)[0];
  if (!(v >= 1)) return domain(name, "The fit has no residual degrees of freedom."), static_cast<T>(kNaN);
  // E = U' SSCP U, factored; A = L^-1 H L^-T.
  std::vector<double> e(static_cast<std::size_t>(p) * p, 0.0);
  for (long r = 0; r < p; ++r)
    for (long c = 0; c < p; ++c)
      for (long k = 0; k < b; ++k)
        for (long l = 0; l < b; ++l) e[r * p + c] += u[k * p + r] * ss[k * b + l] * u[l * p + c];
  if (!cholesky(e, p)) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name, "The error matrix U'EU is singular.");
    return static_cast<T>(kNaN);
  }
  std::vector<double> a(scph, scph + p * p);
  forward(e, p, a.data(), p);  // L^-1 H
  std::vector<double> at(static_cast<std::size_t>(p) * p);
  // H is symmetric, so the transpose of L^-1 H is H L^-T. A second forward solve then completes
  // the symmetric matrix whose eigenvalues are those of E^-1 H.
  for (long r = 0; r < p; ++r)
    for (long c = 0; c < p; ++c) at[r * p + c] = a[c * p + r];
  forward(e, p, at.data(), p);  // L^-1 (L^-1 H)' = L^-1 H L^-T
  std::vector<double> lam(p);
  {
    gsl_matrix_view mv = gsl_matrix_view_array(at.data(), p, p);
    gsl_vector_view ev = gsl_vector_view_array(lam.data(), p);
    gsl_eigen_symm_workspace *ws = gsl_eigen_symm_alloc(p);
    // The solver overwrites the matrix and returns the eigenvalues in no particular order, which
    // is enough for the sums, product and maximum below.
    gsl_eigen_symm(&mv.matrix, &ev.vector, ws);
    gsl_eigen_symm_free(ws);
  }
  double wilks = 1, hot = 0, pil = 0, roy = 0;
  for (double l : lam) {
    // The true eigenvalues cannot be negative, so a small negative one is rounding and counts as
    // 0.
    l = std::max(l, 0.0);
    // For eigenvalues 3 and 1, Wilks' lambda is 1/4 * 1/2 = 0.125, the Hotelling trace is 4, the
    // Pillai trace 0.75 + 0.5 = 1.25 and Roy's root 3.
    wilks /= 1 + l, hot += l, pil += l / (1 + l), roy = std::max(roy, l);
  }
  const double pp = static_cast<double>(p), s = std::min(pp, q), m = (std::fabs(pp - q) - 1) / 2, n = (v - pp - 1) / 2;
  // Too few degrees of freedom for an approximation give NaN instead of a call to GSL with invalid
  // arguments.
  auto fq = [](double f, double d1, double d2) { return d1 > 0 && d2 > 0 && f >= 0 ? gsl_cdf_fdist_Q(f, d1, d2) : kNaN; };
  // Wilks' lambda by Rao's F.
  const double r = v - (pp - q + 1) / 2, uu = (pp * q - 2) / 4;
  // The formula breaks down for small sizes, where 1 is used: p = 1 with q = 2 makes the
  // denominator 1 + 4 - 5 = 0.
  const double t = pp * pp + q * q - 5 > 0 ? std::sqrt((pp * pp * q * q - 4) / (pp * pp + q * q - 5)) : 1.0;
  const double lt = std::pow(wilks, 1 / t), df2w = r * t - 2 * uu;
  const double pw = fq((1 - lt) / lt * df2w / (pp * q), pp * q, df2w);
  const double ph = fq(2 * (s * n + 1) * hot / (s * s * (2 * m + s + 1)), s * (2 * m + s + 1), 2 * (s * n + 1));
  const double pv = fq((2 * n + s + 1) / (2 * m + s + 1) * pil / (s - pil), s * (2 * m + s + 1), s * (2 * n + s + 1));
  // The F for Roy's root is an upper bound, so this probability is a lower bound on the true one.
  const double rr = std::max(pp, q), pr = fq(roy * (v - rr + q) / rr, rr, v - rr + q);
  const std::pair<int, std::pair<double, double>> results[] = {
      {IMSL_WILKS, {wilks, pw}}, {IMSL_ROY, {roy, pr}}, {IMSL_HOTELLING, {hot, ph}}, {IMSL_PILLAI, {pil, pv}}};
  for (const auto &res : results)
    if (const Word *w = o.find(res.first)) {
      *static_cast<T *>(w[0].p) = static_cast<T>(res.second.first);
      *static_cast<T *>(w[1].p) = static_cast<T>(res.second.second);
    }
  return static_cast<T>(pw);
}

// Reduces a set of hypothesis rows to those that can be tested together and returns their number.
// Earlier rows win: of (0, 1, 0), (0, 2, 0) and (0, 0, 1) the first and third are kept when all
// coefficients are estimated, and the result is 2. An error returns 0, just as a set with no
// usable row does.
template <typename T>
int hypothesis_partial(const char *name, const void *record, int nhp, const T *hp, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_GP, "a"}, {IMSL_G_USER, "a"}, {IMSL_H_USER, "a"}, {IMSL_KEPT_USER, "a"}};
  imslx::Options o(Half::Stat, name, table, 4, options);
  if (!o.ok()) return 0;
  auto *rec = static_cast<unsigned char *>(const_cast<void *>(record));
  if (!rec || !hp || nhp < 1) return domain(name, "The partial hypothesis needs at least one row."), 0;
  const long d = imslx::get32(rec + 12);
  const T *fl = array_of<T>(rec, 3), *gp = address<const T>(o, IMSL_GP);
  T *g = address<T>(o, IMSL_G_USER), *hout = address<T>(o, IMSL_H_USER), *kept = address<T>(o, IMSL_KEPT_USER);
  std::vector<std::vector<double>> basis;  // orthonormal rows kept so far
  int nh = 0;
  for (long i = 0; i < nhp; ++i) {
    std::vector<double> row(hp + i * d, hp + (i + 1) * d);
    bool ok = true;
    double norm0 = 0;
    for (long j = 0; j < d; ++j) {
      if (fl[j] == 0 && row[j] != 0) ok = false;  // involves a coefficient not estimated
      norm0 = std::hypot(norm0, row[j]);
    }
    for (const auto &e : basis) {
      // Removes the part of the row already covered by the kept rows. What remains is zero, up to
      // rounding, when the row depends on them.
      double dot = 0;
      for (long j = 0; j < d; ++j) dot += row[j] * e[j];
      for (long j = 0; j < d; ++j) row[j] -= dot * e[j];
    }
    double norm = 0;
    for (double x : row) norm = std::hypot(norm, x);
    // The remainder is judged against the row's original length, so scaling a row does not change
    // the verdict. A zero row fails, because 0 > 0 is false.
    if (!(norm > 1e3 * std::numeric_limits<T>::epsilon() * norm0)) ok = false;
    if (kept) kept[i] = ok ? 1 : 0;
    if (!ok) continue;
    for (double &x : row) x /= norm;
    basis.push_back(row);
    // The caller's row is copied, not its orthogonalised form, so it still matches the right-hand
    // side stored beside it.
    if (hout) std::copy(hp + i * d, hp + (i + 1) * d, hout + static_cast<long>(nh) * d);
    // Kept rows are packed together, so output position nh can lag behind input row i; the
    // right-hand side moves with its row and is 0 when none was given.
    if (g) g[nh] = gp ? gp[i] : T(0);
    ++nh;
  }
  return nh;
}

}  // namespace

// The f and d entry points differ in element type and in the name used in error reports. A record
// from an f fit must go to f functions, because its arrays hold floats.
float *imsls_f_hypothesis_scph(const void *record, int nh, const float *h, float *dfh, imslx::OptionList options) {
  return hypothesis_scph<float>("imsls_f_hypothesis_scph", record, nh, h, dfh, options);
}
double *imsls_d_hypothesis_scph(const void *record, int nh, const double *h, double *dfh, imslx::OptionList options) {
  return hypothesis_scph<double>("imsls_d_hypothesis_scph", record, nh, h, dfh, options);
}
float imsls_f_hypothesis_test(const void *record, float dfh, const float *scph, imslx::OptionList options) {
  return hypothesis_test<float>("imsls_f_hypothesis_test", record, dfh, scph, options);
}
double imsls_d_hypothesis_test(const void *record, double dfh, const double *scph, imslx::OptionList options) {
  return hypothesis_test<double>("imsls_d_hypothesis_test", record, dfh, scph, options);
}
int imsls_f_hypothesis_partial(const void *record, int nhp, const float *hp, imslx::OptionList options) {
  return hypothesis_partial<float>("imsls_f_hypothesis_partial", record, nhp, hp, options);
}
int imsls_d_hypothesis_partial(const void *record, int nhp, const double *hp, imslx::OptionList options) {
  return hypothesis_partial<double>("imsls_d_hypothesis_partial", record, nhp, hp, options);
}

// Together with the d form, this is where the records used by the summary, prediction and
// hypothesis functions originate.
float *imsls_f_regression(int n, int nind, const float *x, const float *y, imslx::OptionList options) {
  return regression<float>("imsls_f_regression", n, nind, x, y, options);
}
double *imsls_d_regression(int n, int nind, const double *x, const double *y, imslx::OptionList options) {
  return regression<double>("imsls_d_regression", n, nind, x, y, options);
}
void imsls_f_regression_summary(const void *record, imslx::OptionList options) {
  regression_summary<float>("imsls_f_regression_summary", record, options);
}
void imsls_d_regression_summary(const void *record, imslx::OptionList options) {
  regression_summary<double>("imsls_d_regression_summary", record, options);
}
float *imsls_f_regression_prediction(const void *record, int n, const float *x, imslx::OptionList options) {
  return prediction<float>("imsls_f_regression_prediction", record, n, x, options);
}
double *imsls_d_regression_prediction(const void *record, int n, const double *x, imslx::OptionList options) {
  return prediction<double>("imsls_d_regression_prediction", record, n, x, options);
}

namespace {

// The orthogonal polynomials of a weighted polynomial fit: p_0 = 1,
// p_1 = x - a_1, p_(j+1) = (x - a_(j+1)) p_j - b_j p_(j-1).
struct OrthoPoly {
  // The number of polynomials, which is the degree plus one.
  long m = 0;
  // With vectors counted from 0, a[j - 1] holds a_j and b[j - 2] holds b_(j-1) when p_j is formed.
  // So a has m - 1 entries and b has m - 2.
  std::vector<double> a, b, gamma, c;  // a_1.., b_1.., sum w p_j^2, coefficients
  // Predicted value at t and sum_j p_j(t)^2 / gamma_j.
  void at(double t, double *value, double *q) const {
    // Runs the recurrence upward while summing the value and the variance factor. Orthogonality
    // makes the inverse matrix diagonal with entries 1 / gamma_j. For a line through x = 0, 1, 2
    // with unit weights, a_1 = 1 and the gammas are 3 and 2, so at t = 2 the factor is 1/3 + 1/2 =
    // 5/6.
    double pm = 0, pj = 1, v = c[0], s = 1 / gamma[0];
    for (long j = 1; j < m; ++j) {
      const double pn = (t - a[j - 1]) * pj - (j >= 2 ? b[j - 2] * pm : 0.0);
      pm = pj, pj = pn;
      v += c[j] * pj, s += pj * pj / gamma[j];
    }
    *value = v, *q = s;
  }
};

// Builds the orthogonal polynomials one degree at a time and projects y on each. It then converts
// the fit to powers of x for the returned coefficients, constant first, while the record keeps the
// orthogonal form for prediction.
template <typename T>
T *poly_regression(const char *name, int n, const T *x, const T *y, int degree, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {IMSL_RETURN_USER_STAT, "a"}, {IMSL_WEIGHTS, "a"},       {IMSL_SSQ_POLY_USER, "a"}, {IMSL_SSQ_LOF_USER, "a"},
      {IMSL_ANOVA_TABLE_USER, "a"}, {IMSL_RESIDUAL_USER, "a"}, {IMSL_X_MEAN, "a"},        {IMSL_X_VARIANCE, "a"},
      {IMSL_DF_PURE_ERROR, "a"},    {IMSL_SSQ_PURE_ERROR, "a"}, {IMSL_POLY_REGRESSION_INFO, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  if (degree < 1 || degree > 10000 || n < 1 || !x || !y) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                  "The degree (%d) and the number of observations (%d) must be positive.", degree, n);
    return nullptr;
  }
  const long m = degree + 1;
  std::vector<bool> missing(n);
  for (long i = 0; i < n; ++i) missing[i] = std::isnan(static_cast<double>(x[i])) || std::isnan(static_cast<double>(y[i]));
  std::vector<double> wt;
  double nobs = 0;
  if (!row_weights<T>(name, n, address<const T>(o, IMSL_WEIGHTS), nullptr, wt, &nobs, missing)) return nullptr;
  // The used points, grouped by x for the pure error.
  std::map<double, std::vector<long>> groups;
  for (long i = 0; i < n; ++i) {
    if (wt[i] == 0) continue;
    if (!std::isfinite(static_cast<double>(x[i])) || !std::isfinite(static_cast<double>(y[i])))
      return domain(name, "The observations must be finite."), nullptr;
    // Points share a group when their x values are exactly equal; nearly equal values count as
    // distinct.
    groups[x[i]].push_back(i);
  }
  // On fewer than m distinct values, a polynomial of degree below m can vanish at all the points,
  // so the coefficients would not be determined.
  if (static_cast<long>(groups.size()) < m) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                  "A polynomial of degree %d needs at least %ld distinct values of x; there are %zu.", degree, m,
                  groups.size());
    return nullptr;
  }
  OrthoPoly op;
  op.m = m;
  std::vector<double> pm(n, 0.0), pj(n, 1.0), fitted(n, 0.0);
  std::vector<std::vector<double>> power(1, std::vector<double>{1.0});  // p_j in powers of x
  double sw = 0;
  for (long i = 0; i < n; ++i) sw += wt[i];
  for (long j = 0; j < m; ++j) {
    if (j > 0) {
      // p_j from p_(j-1) (in pj) and p_(j-2) (in pm).
      double sx = 0;
      for (long i = 0; i < n; ++i) sx += wt[i] * x[i] * pj[i] * pj[i];
      // These choices make p_j orthogonal to all earlier polynomials under the weights, although
      // only the last two enter the recurrence.
      const double aj = sx / op.gamma[j - 1], bj = j >= 2 ? op.gamma[j - 1] / op.gamma[j - 2] : 0.0;
      op.a.push_back(aj);
      if (j >= 2) op.b.push_back(bj);
      for (long i = 0; i < n; ++i) {
        const double pn = (x[i] - aj) * pj[i] - bj * pm[i];
        // The shift keeps the last two polynomials; the new value has to be computed before either
        // array is overwritten.
        pm[i] = pj[i], pj[i] = pn;
      }
      std::vector<double> next(static_cast<std::size_t>(j) + 1, 0.0);
      // Multiplying by x moves a coefficient up one power, and the second term subtracts a_j times
      // the old polynomial. With a_1 = 1, {1} becomes {-1, 1}, that is x - 1.
      for (std::size_t k = 0; k < power[j - 1].size(); ++k) next[k + 1] += power[j - 1][k], next[k] -= aj * power[j - 1][k];
      if (j >= 2)
        for (std::size_t k = 0; k < power[j - 2].size(); ++k) next[k] -= bj * power[j - 2][k];
      power.push_back(next);
    }
    double g = 0, sy = 0;
    for (long i = 0; i < n; ++i) g += wt[i] * pj[i] * pj[i], sy += wt[i] * y[i] * pj[i];
    if (!(g > 0) || !std::isfinite(g)) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                    "The polynomial of degree %ld is numerically 0 at the data; lower the degree.", j);
      return nullptr;
    }
    op.gamma.push_back(g);
    // Because the polynomials are orthogonal, this coefficient does not change the ones found for
    // lower degrees.
    op.c.push_back(sy / g);
    for (long i = 0; i < n; ++i) fitted[i] += op.c[j] * pj[i];
  }
  double sse = 0, tss = 0, xmean = 0;
  for (long i = 0; i < n; ++i) {
    if (wt[i] == 0) continue;
    sse += wt[i] * (y[i] - fitted[i]) * (y[i] - fitted[i]);
    // As p_0 is 1, c[0] is the weighted mean of y, so this is the total sum of squares about the
    // mean.
    tss += wt[i] * (y[i] - op.c[0]) * (y[i] - op.c[0]);
    xmean += wt[i] * x[i];
  }
  xmean /= sw;
  const double dfe = nobs - static_cast<double>(m), mse = dfe > 0 ? sse / dfe : kNaN;
  T *out = result_array<T>(name, o, IMSL_RETURN_USER_STAT, m);
  if (!out) return nullptr;
  for (long k = 0; k < m; ++k) {
    double s = 0;
    // Polynomials below degree k have no term in x^k, so the sum can start at j = k.
    for (long j = k; j < m; ++j) s += op.c[j] * power[j][k];
    out[k] = static_cast<T>(s);
  }
  if (T *t = address<T>(o, IMSL_SSQ_POLY_USER))
    for (long j = 1; j < m; ++j) {
      // The sum of squares that degree j adds, with one degree of freedom; it is tested against
      // the error of the full fit.
      const double ss = op.c[j] * op.c[j] * op.gamma[j], fv = ss / mse;
      const double row[4] = {1, ss, fv, std::isnan(fv) ? kNaN : gsl_cdf_fdist_Q(fv, 1, dfe)};
      put(t + 4 * (j - 1), row, 4);
    }
  double sspe = 0, dfpe = 0;
  for (const auto &g : groups) {
    double s = 0, ym = 0;
    // Pure error is the scatter of y about the mean of its own x value. Two points at one x with y
    // = 1 and 3 and unit weights add 2 to the sum and 1 to the degrees of freedom.
    for (long i : g.second) s += wt[i], ym += wt[i] * y[i];
    ym /= s;
    for (long i : g.second) sspe += wt[i] * (y[i] - ym) * (y[i] - ym);
    dfpe += static_cast<double>(g.second.size()) - 1;
  }
  if (T *t = address<T>(o, IMSL_SSQ_LOF_USER)) {
    double ssej = tss;
    for (long j = 1; j < m; ++j) {
      // Removing one degree's contribution at a time gives the residual sum for the fit of degree
      // j without refitting.
      ssej -= op.c[j] * op.c[j] * op.gamma[j];
      // The degrees of freedom are the distinct x values less the j + 1 coefficients: 10 points on
      // 6 values leave 4 for pure error, and a straight line then has 10 - 2 - 4 = 4. The clamp
      // removes a small negative sum due to rounding.
      const double df = nobs - static_cast<double>(j + 1) - dfpe, ss = std::max(0.0, ssej - sspe);
      const double fv = df > 0 && dfpe > 0 ? (ss / df) / (sspe / dfpe) : kNaN;
      const double row[4] = {df, ss, fv, std::isnan(fv) ? kNaN : gsl_cdf_fdist_Q(fv, df, dfpe)};
      put(t + 4 * (j - 1), row, 4);
    }
  }
  if (T *t = address<T>(o, IMSL_ANOVA_TABLE_USER)) {
    double row[15];
    anova(static_cast<double>(degree), dfe, nobs - 1, sse, tss, op.c[0], row);
    put(t, row, 15);
  }
  if (T *res = address<T>(o, IMSL_RESIDUAL_USER))
    for (long i = 0; i < n; ++i) res[i] = static_cast<T>(missing[i] ? kNaN : y[i] - fitted[i]);
  if (T *v = address<T>(o, IMSL_X_MEAN)) *v = static_cast<T>(xmean);
  // The weighted mean square is rescaled by nobs / (nobs - 1), so with unit weights on every row
  // it is the usual sample variance.
  if (T *v = address<T>(o, IMSL_X_VARIANCE)) {
    double s = 0;
    for (long i = 0; i < n; ++i) s += wt[i] * (x[i] - xmean) * (x[i] - xmean);
    *v = static_cast<T>(nobs > 1 ? s / sw * nobs / (nobs - 1) : kNaN);
  }
  if (T *v = address<T>(o, IMSL_DF_PURE_ERROR)) *v = static_cast<T>(dfpe);
  if (T *v = address<T>(o, IMSL_SSQ_PURE_ERROR)) *v = static_cast<T>(sspe);
  if (const Word *wi = o.find(IMSL_POLY_REGRESSION_INFO)) {
    const std::size_t es = sizeof(T);
    auto *rec = static_cast<unsigned char *>(std::calloc(1, imslx::poly_record_bytes(m, es)));
    if (!rec) return out_of_memory(name), out;
    // The count must be written before relinking, which reads it to place the arrays.
    imslx::put32(rec + imslx::poly_count_offset(es), static_cast<int32_t>(m));
    imslx::relink_poly_record(rec, es);
    T *co = poly_array<T>(rec, 0), *ar = poly_array<T>(rec, 1), *gm = poly_array<T>(rec, 2), *st = poly_array<T>(rec, 3);
    put(co, op.c.data(), m);
    put(ar, op.a.data(), m - 1);
    put(gm, op.gamma.data(), m);
    // The slot after the m gammas carries the residual sum of squares.
    gm[m] = static_cast<T>(sse);
    put(st, op.b.data(), m - 2);
    // The last array holds the m - 2 values of b, then the observations, error degrees of freedom,
    // mean square error and total sum of squares. Since the degree is at least 1, m is at least 2
    // and the first index is not negative. Prediction reads st[m - 1] and st[m], so the order must
    // stay.
    st[m - 2] = static_cast<T>(nobs), st[m - 1] = static_cast<T>(dfe), st[m] = static_cast<T>(mse), st[m + 1] = static_cast<T>(tss);
    *static_cast<void **>(wi[0].p) = rec;
  }
  return out;
}

// Rebuilds the OrthoPoly from the record and evaluates the recurrence at each point, which avoids
// the cancellation that high powers of x would bring.
template <typename T>
T *poly_prediction(const char *name, const void *record, int n, const T *x, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  imslx::Options o(Half::Stat, name, kPredictionTable, sizeof kPredictionTable / sizeof kPredictionTable[0], options);
  if (!o.ok()) return nullptr;
  auto *rec = static_cast<unsigned char *>(const_cast<void *>(record));
  if (n < 1 || !rec || !x) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                  "The number of points to predict (%d) must be positive.", n);
    return nullptr;
  }
  const long m = imslx::get32(rec + imslx::poly_count_offset(sizeof(T)));
  const T *co = poly_array<T>(rec, 0), *ar = poly_array<T>(rec, 1), *gm = poly_array<T>(rec, 2), *st = poly_array<T>(rec, 3);
  OrthoPoly op;
  op.m = m;
  op.c.assign(co, co + m), op.a.assign(ar, ar + m - 1), op.gamma.assign(gm, gm + m), op.b.assign(st, st + m - 2);
  // The evaluation divides by each gamma, so a zero, negative or NaN one is refused before use.
  for (double g : op.gamma)
    if (!(g > 0)) return domain(name, "The polynomial record is not valid."), nullptr;
  std::vector<double> yhat(n), q(n);
  for (long i = 0; i < n; ++i) op.at(x[i], &yhat[i], &q[i]);
  // Here all m coefficients count as estimated, since a polynomial fit either succeeds with full
  // rank or fails.
  if (!predict_extras<T>(name, o, n, yhat.data(), q.data(), st[m], st[m - 1], static_cast<double>(m))) return nullptr;
  T *out = result_array<T>(name, o, IMSL_RETURN_USER_STAT, n);
  if (!out) return nullptr;
  put(out, yhat.data(), n);
  return out;
}

}  // namespace

// As with the linear functions, a polynomial record must be read by the prediction function of the
// same element type, because the type also decides where its pointers lie.
float *imsls_f_poly_regression(int n, const float *x, const float *y, int degree, imslx::OptionList options) {
  return poly_regression<float>("imsls_f_poly_regression", n, x, y, degree, options);
}
double *imsls_d_poly_regression(int n, const double *x, const double *y, int degree, imslx::OptionList options) {
  return poly_regression<double>("imsls_d_poly_regression", n, x, y, degree, options);
}
float *imsls_f_poly_prediction(const void *record, int n, const float *x, imslx::OptionList options) {
  return poly_prediction<float>("imsls_f_poly_prediction", record, n, x, options);
}
double *imsls_d_poly_prediction(const void *record, int n, const double *x, imslx::OptionList options) {
  return poly_prediction<double>("imsls_d_poly_prediction", record, n, x, options);
}

// Multivariate analysis, in double precision whatever the element type.
#include "multivar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

#include <gsl/gsl_cdf.h>
#include <nlopt.h>

using imslx::Half;
using imslx::Word;

namespace imslx {

// Finds all eigenvalues and eigenvectors of a symmetric n by n row-major matrix by cyclic Jacobi
// rotations. The matrix is taken by value because the rotations overwrite it until only its
// diagonal matters. On return values is in descending order and column j of v is the unit
// eigenvector of values[j]; the other routines here rely on that order to pick the leading or the
// smallest eigenvalues by index. Symmetry is assumed, not checked.
void jacobi_eigen(int n, std::vector<double> a, std::vector<double> &values, std::vector<double> &v) {
  const size_t m = static_cast<size_t>(n);
  v.assign(m * m, 0.0);
  for (size_t i = 0; i < m; ++i) v[i * m + i] = 1;
  for (int sweep = 0; sweep < 100; ++sweep) {
    // The stopping test compares sums of squares: off covers the upper triangle only, diag the
    // whole diagonal.
    double off = 0, diag = 0;
    for (size_t i = 0; i < m; ++i) {
      diag += a[i * m + i] * a[i * m + i];
      for (size_t j = i + 1; j < m; ++j) off += a[i * m + j] * a[i * m + j];
    }
    // Since both are squares, 1e-36 means a ratio of about 1e-18 in magnitude. Writing the test as
    // a negated comparison also leaves the loop when off is NaN, instead of spinning through all
    // 100 sweeps.
    if (!(off > 1e-36 * diag) || !std::isfinite(off)) break;
    for (size_t p = 0; p < m; ++p)
      for (size_t q = p + 1; q < m; ++q) {
        const double apq = a[p * m + q];
        // An element that is already zero needs no rotation, and going on would divide by it.
        if (apq == 0) continue;
        // The rotation that zeroes element (p, q) has tangent t, a root of t^2 + 2 theta t - 1 =
        // 0. The smaller root is taken, so |t| is at most 1 and the turn at most 45 degrees. For
        // [[2,1],[1,2]] theta is 0, t is 1 and c = s = 0.7071, and the diagonal becomes 1 and 3.
        const double theta = (a[q * m + q] - a[p * m + p]) / (2 * apq);
        const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (size_t k = 0; k < m; ++k) {  // columns p, q
          const double akp = a[k * m + p], akq = a[k * m + q];
          a[k * m + p] = c * akp - s * akq;
          a[k * m + q] = s * akp + c * akq;
        }
        // The row pass must follow the complete column pass, as it works on the elements that pass
        // has just changed; together they form J'AJ, which keeps the matrix symmetric and its
        // eigenvalues unchanged.
        for (size_t k = 0; k < m; ++k) {  // rows p, q
          const double apk = a[p * m + k], aqk = a[q * m + k];
          a[p * m + k] = c * apk - s * aqk;
          a[q * m + k] = s * apk + c * aqk;
        }
        // The same column rotation is accumulated in v, which began as the identity, so its
        // columns end up as the eigenvectors.
        for (size_t k = 0; k < m; ++k) {
          const double vkp = v[k * m + p], vkq = v[k * m + q];
          v[k * m + p] = c * vkp - s * vkq;
          v[k * m + q] = s * vkp + c * vkq;
        }
      }
  }
  // Only indices are sorted, by the diagonal they point to, so that values and columns of v can be
  // moved together. Equal eigenvalues keep their original relative order.
  std::vector<size_t> order(m);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return a[x * m + x] > a[y * m + y]; });
  values.resize(m);
  std::vector<double> sorted(m * m);
  for (size_t j = 0; j < m; ++j) {
    const size_t c = order[j];
    values[j] = a[c * m + c];
    // An eigenvector is determined only up to its sign, so each is turned to make its element of
    // largest magnitude positive. The 1e-12 margin gives near ties to the lowest index: (0.7071,
    // -0.7071) keeps its first element positive whichever way rounding went.
    size_t big = 0;
    for (size_t i = 1; i < m; ++i)
      if (std::abs(v[i * m + c]) > std::abs(v[big * m + c]) * (1 + 1e-12)) big = i;
    const double sign = v[big * m + c] < 0 ? -1 : 1;
    for (size_t i = 0; i < m; ++i) sorted[i * m + j] = sign * v[i * m + c];
  }
  v.swap(sorted);
}

// Reports an argument error at terminal severity and returns, so the caller must itself leave
// after the call. The text is passed through %s, which keeps a percent sign in it from being read
// as a format.
void domain_error(const char *function, const char *text) {
  report(Half::Stat, TERMINAL, code::STAT_ARG_OUT_OF_DOMAIN, function, "%s", text);
}

}  // namespace imslx

namespace {

using imslx::value_at;
const auto domain = imslx::domain_error;

// Whether a is a covariance matrix the analyses can start from: positive
// variances, finite and symmetric (to a relative 1e-5); reports when not.
bool covariance_ok(const char *name, size_t m, const std::vector<double> &a) {
  // The diagonal goes first because the symmetry test below takes the square root of products of
  // variances. The negated comparison also rejects NaN.
  for (size_t i = 0; i < m; ++i)
    if (!(a[i * m + i] > 0) || !std::isfinite(a[i * m + i])) {
      domain(name, "Every variance (diagonal element) must be positive and finite.");
      return false;
    }
  // The allowed asymmetry scales with the two variables' standard deviations: with variances 4 and
  // 9 the two mirrored elements may differ by up to 1e-5 * 6 = 6e-5.
  for (size_t i = 0; i < m; ++i)
    for (size_t j = 0; j < i; ++j)
      if (!std::isfinite(a[i * m + j]) || !std::isfinite(a[j * m + i]) ||
          std::abs(a[i * m + j] - a[j * m + i]) > 1e-5 * std::sqrt(a[i * m + i] * a[j * m + j])) {
        domain(name, "The matrix must be symmetric with finite elements.");
        return false;
      }
  return true;
}

// ---- principal components ----

template <typename T>
void principal_components(const char *name, int nvar, const T *cov, imslx::OptionList options) {
  // Principal components are the eigenpairs of the given matrix. Each result is written only if
  // its option was passed, into storage the caller supplies.
  imslx::begin(Half::Stat);
  // The string after each option gives its arguments in order, i for an integer and a for an
  // address. IMSL_MV_DF, with "ia", is thus read below as wd[0].i and wd[1].p.
  static const imslx::OptionSpec table[] = {
      {IMSL_MV_RETURN_USER, "a"},  {IMSL_MV_CORRELATION_MATRIX, ""}, {IMSL_MV_COVARIANCE_MATRIX, ""},
      {IMSL_MV_EIGENVECTORS, "a"}, {IMSL_MV_CORRELATIONS, "a"},      {IMSL_MV_CUM_PERCENT, "a"},
      {IMSL_MV_DF, "ia"}};
  // The 7 is the number of table entries and has to change with the table.
  imslx::Options o(Half::Stat, name, table, 7, options);
  if (!o.ok()) return;
  // The flag does not rescale the input; it only selects the formula for the standard errors under
  // IMSL_MV_DF.
  const bool corr = o.find(IMSL_MV_CORRELATION_MATRIX) != nullptr;
  if (corr && o.find(IMSL_MV_COVARIANCE_MATRIX)) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ILLEGAL_OPTION_VALUE, name,
                  "The input cannot be both a correlation and a covariance matrix.");
    return;
  }
  if (nvar < 1 || !cov) return domain(name, "At least one variable is needed.");
  const size_t m = static_cast<size_t>(nvar);
  // The working copy is in double, so the float version loses precision only in its input and in
  // the final casts.
  std::vector<double> a(cov, cov + m * m);
  if (!covariance_ok(name, m, a)) return;
  std::vector<double> vals, vecs;
  imslx::jacobi_eigen(nvar, a, vals, vecs);
  // The trace equals the sum of the eigenvalues, and it is positive because covariance_ok has
  // required every variance to be.
  double total = 0;
  for (size_t i = 0; i < m; ++i) total += a[i * m + i];
  // A slightly negative smallest eigenvalue is put down to rounding. Beyond 1e-8 of the largest it
  // draws a warning, but the results are still delivered.
  if (vals[m - 1] < -1e-8 * std::abs(vals[0]))
    imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_SINGULAR_MATRIX, name,
                  "The matrix is not nonnegative definite: its smallest eigenvalue is %g.", vals[m - 1]);
  if (T *out = value_at<T>(o.find(IMSL_MV_RETURN_USER)))
    for (size_t j = 0; j < m; ++j) out[j] = static_cast<T>(vals[j]);
  if (T *out = value_at<T>(o.find(IMSL_MV_EIGENVECTORS)))
    for (size_t i = 0; i < m * m; ++i) out[i] = static_cast<T>(vecs[i]);
  // Element (i, j) is the correlation of variable i with component j, v_ij sqrt(l_j / a_ii). For
  // [[2,1],[1,2]] the first component has l = 3 and v = 0.7071, giving 0.7071 * sqrt(1.5) = 0.866.
  // Negative eigenvalues count as 0 to keep the root real.
  if (T *out = value_at<T>(o.find(IMSL_MV_CORRELATIONS)))
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j)
        out[i * m + j] = static_cast<T>(vecs[i * m + j] * std::sqrt(std::max(vals[j], 0.0) / a[i * m + i]));
  if (T *out = value_at<T>(o.find(IMSL_MV_CUM_PERCENT))) {
    double s = 0;
    // The running sum is divided by the trace, so the results are fractions: eigenvalues 3 and 1
    // give 0.75 and 1.
    for (size_t j = 0; j < m; ++j) out[j] = static_cast<T>((s += vals[j]) / total);
  }
  // Standard errors of the eigenvalues. The degrees of freedom are checked only here, after the
  // other requested outputs have been written.
  if (const Word *wd = o.find(IMSL_MV_DF)) {
    const long df = wd[0].i;
    T *out = static_cast<T *>(wd[1].p);
    if (df < 1) return domain(name, "The degrees of freedom must be positive.");
    for (size_t j = 0; j < m; ++j) {
      double var;
      if (!corr) {
        // For a covariance matrix the asymptotic variance needs the eigenvalue alone: l = 3 with
        // 50 degrees of freedom gives 2 * 9 / 50 = 0.36, a standard error of 0.6.
        var = 2 * vals[j] * vals[j] / df;
      } else {
        // Eigenvalues of a correlation matrix (Girshick's asymptotic variance):
        // 2 l_j^2 (1 - 2 l_j sum_i v_ij^4 + sum_i sum_k v_ij^2 v_kj^2 r_ik^2) / df.
        double s4 = 0, cross = 0;
        for (size_t i = 0; i < m; ++i) {
          const double vi = vecs[i * m + j];
          s4 += vi * vi * vi * vi;
          for (size_t k = 0; k < m; ++k) {
            const double vk = vecs[k * m + j];
            cross += vi * vi * vk * vk * a[i * m + k] * a[i * m + k];
          }
        }
        // Check with two variables and r = 0.5: l = 1.5, s4 = 0.5 and cross = 0.625, so the
        // bracket is 1 - 1.5 + 0.625 = 0.125 and the variance 0.5625 / df. That is (1 - r^2)^2 /
        // df, the variance of r itself, as it must be for l = 1 + r.
        var = 2 * vals[j] * vals[j] * (1 - 2 * vals[j] * s4 + cross) / df;
      }
      // The bracket can come out a little below zero through rounding, hence the clamp before the
      // root.
      out[j] = static_cast<T>(std::sqrt(std::max(var, 0.0)));
    }
  }
}

// ---- k-means ----

template <typename T>
void k_means(const char *name, int nobs, int nvar, const T *x, int k, const T *seeds, imslx::OptionList options) {
  // Lloyd's iteration: assign each observation to its nearest mean, recompute the means from the
  // new membership, and repeat until an assignment pass moves nothing or the iterations run out.
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {IMSL_MV_RETURN_USER, "a"},       {IMSL_MV_X_COL_DIM, "i"},     {IMSL_MV_WEIGHTS, "a"},
      {IMSL_MV_FREQUENCIES, "a"},       {IMSL_MV_CLUSTER_VARIABLES, "a"}, {IMSL_MV_CLUSTER_MEANS, "a"},
      {IMSL_MV_CLUSTER_SSQ, "a"},       {IMSL_MV_CLUSTER_COUNTS, "a"}, {IMSL_MV_MAX_ITERATIONS, "i"}};
  imslx::Options o(Half::Stat, name, table, 9, options);
  if (!o.ok()) return;
  const Word *wc = o.find(IMSL_MV_X_COL_DIM);
  // The distance between rows of x in elements; without the option the rows hold just the
  // clustered variables.
  const long ldx = wc ? wc->i : nvar;
  const Word *wi = o.find(IMSL_MV_MAX_ITERATIONS);
  const long max_it = wi ? wi->i : 30;
  if (nobs < 1 || nvar < 1 || k < 1 || k > nobs || ldx < nvar || !x || !seeds)
    return domain(name, "There must be at least one variable, and from one cluster to as many clusters as "
                        "observations; x's rows must hold at least the clustered variables.");
  if (max_it < 1) return domain(name, "The number of iterations allowed must be positive.");
  const int *cols = value_at<const int>(o.find(IMSL_MV_CLUSTER_VARIABLES));
  // Maps clustered variable j to its zero-based column of x. Without a list the first nvar columns
  // are used.
  std::vector<long> col(nvar);
  for (int j = 0; j < nvar; ++j) {
    col[j] = cols ? cols[j] : j;
    if (col[j] < 0 || col[j] >= ldx) return domain(name, "A cluster variable is not a column of x.");
  }
  const T *wt = value_at<const T>(o.find(IMSL_MV_WEIGHTS)), *fr = value_at<const T>(o.find(IMSL_MV_FREQUENCIES));
  const size_t nv = static_cast<size_t>(nvar), nk = static_cast<size_t>(k);
  // The chosen columns are packed into data, nobs by nvar, so that the distance loops need neither
  // ldx nor col. Weights and frequencies default to 1.
  std::vector<double> data(static_cast<size_t>(nobs) * nv), w(nobs, 1.0), f(nobs, 1.0);
  for (long i = 0; i < nobs; ++i) {
    for (size_t j = 0; j < nv; ++j) {
      data[i * nv + j] = x[i * ldx + col[j]];
      if (!std::isfinite(data[i * nv + j])) return domain(name, "The observations must be finite.");
    }
    if (wt) w[i] = wt[i];
    if (fr) f[i] = fr[i];
    // The negated comparisons reject NaN as well as negative values. Zero is accepted: such an
    // observation is assigned to a cluster but does not pull on its mean.
    if (!(w[i] >= 0) || !(f[i] >= 0) || f[i] != std::floor(f[i]) || !std::isfinite(w[i]))
      return domain(name, "Weights must be non-negative and frequencies non-negative whole numbers.");
  }
  std::vector<double> mean(nk * nv);
  // The seeds are read as k rows of nvar values in the order of the clustered variables, not by
  // the columns of x.
  for (size_t c = 0; c < nk; ++c)
    for (size_t j = 0; j < nv; ++j) mean[c * nv + j] = seeds[c * nv + j];
  // Membership is zero-based while working. The -1 matches no cluster, so the first pass counts
  // every observation as moved, and settling takes at least two iterations; with a limit of 1 the
  // warning below is certain.
  std::vector<int> member(nobs, -1);
  bool moved = true;
  long it = 0;
  std::vector<double> sw(nk);
  while (moved && it < max_it) {
    ++it;
    // The assignment step: each observation to its nearest mean (the
    // first on ties), split over threads for large problems.
    auto assign = [&](long from, long to) {
      // A call writes only member[from..to) and reads data and mean, which nobody changes during
      // the step, so calls on separate ranges may run at the same time without a lock.
      bool any = false;
      for (long i = from; i < to; ++i) {
        int best = 0;
        double bd = std::numeric_limits<double>::infinity();
        for (size_t c = 0; c < nk; ++c) {
          double d = 0;
          for (size_t j = 0; j < nv; ++j) {
            const double e = data[i * nv + j] - mean[c * nv + j];
            d += e * e;
          }
          // The strict comparison is what gives a tie to the lower cluster number, and so makes
          // the result independent of how the rows are split.
          if (d < bd) bd = d, best = static_cast<int>(c);
        }
        if (member[i] != best) member[i] = best, any = true;
      }
      return any;
    };
    // Counts the squared differences of one pass, in double so that the product cannot overflow an
    // integer.
    const double work = static_cast<double>(nobs) * static_cast<double>(nk * nv);
    // Below 200000 differences the pass stays on this thread. Above that the count is the least of
    // the hardware threads, 8 and one per 1024 observations plus one: 3000 observations allow at
    // most 3. hardware_concurrency may return 0, which the test below also sends to the
    // single-threaded path.
    const long n_threads =
        work < 2e5 ? 1 : std::min<long>({static_cast<long>(std::thread::hardware_concurrency()), 8, nobs / 1024 + 1});
    if (n_threads <= 1) {
      moved = assign(0, nobs);
    } else {
      // One char per part instead of vector<bool>, whose packed bits would make threads write to
      // the same byte.
      std::vector<char> part(static_cast<size_t>(n_threads), 0);
      std::vector<std::thread> pool;
      // Rounded up so that the parts cover every row: 10000 observations in 3 parts give 3334,
      // 3334 and 3332, the last cut short by the min in run_part.
      const long chunk = (nobs + n_threads - 1) / n_threads;
      auto run_part = [&](long t) { part[t] = assign(t * chunk, std::min<long>(nobs, (t + 1) * chunk)); };
      // Part 0 is kept for the calling thread, so threads begin at part 1. If creating one throws,
      // started still names the first part without a thread, and the loop after run_part(0) picks
      // up from there.
      long started = 1;
      try {
        for (; started < n_threads; ++started) pool.emplace_back(run_part, started);
      } catch (...) {
        // no more threads to be had: the rest runs here
      }
      run_part(0);
      for (long t = started; t < n_threads; ++t) run_part(t);
      // All threads must be joined before part is read and before mean is cleared for the update.
      for (std::thread &th : pool) th.join();
      moved = std::any_of(part.begin(), part.end(), [](char c) { return c != 0; });
    }
    std::fill(mean.begin(), mean.end(), 0.0);
    std::fill(sw.begin(), sw.end(), 0.0);
    for (long i = 0; i < nobs; ++i) {
      // A frequency acts as a repeat count and a weight as importance; for the means only their
      // product matters. Values 2 and 6 with products 1 and 3 give (2 + 18) / 4 = 5.
      const double wf = w[i] * f[i];
      sw[member[i]] += wf;
      for (size_t j = 0; j < nv; ++j) mean[member[i] * nv + j] += wf * data[i * nv + j];
    }
    for (size_t c = 0; c < nk; ++c) {
      // An empty cluster has no mean to divide out. The run ends here with a fatal report, and
      // none of the optional outputs has been written yet.
      if (!(sw[c] > 0)) {
        imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                      "Cluster %zu has no observations of positive weight and frequency after iteration %ld.",
                      c + 1, it);
        return;
      }
      for (size_t j = 0; j < nv; ++j) mean[c * nv + j] /= sw[c];
    }
  }
  // Running out of iterations is only a warning; the last membership and the means computed from
  // it are still returned.
  if (moved)
    imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, name,
                  "The clusters did not settle within %ld iterations.", max_it);
  // Cluster numbers are given to the caller from 1.
  if (int *out = value_at<int>(o.find(IMSL_MV_RETURN_USER)))
    for (long i = 0; i < nobs; ++i) out[i] = member[i] + 1;
  if (T *out = value_at<T>(o.find(IMSL_MV_CLUSTER_MEANS)))
    for (size_t i = 0; i < nk * nv; ++i) out[i] = static_cast<T>(mean[i]);
  // Sums of squares are taken about the final means, with the same weight times frequency as the
  // means themselves.
  if (T *out = value_at<T>(o.find(IMSL_MV_CLUSTER_SSQ))) {
    std::vector<double> ssq(nk, 0.0);
    for (long i = 0; i < nobs; ++i)
      for (size_t j = 0; j < nv; ++j) {
        const double e = data[i * nv + j] - mean[member[i] * nv + j];
        ssq[member[i]] += w[i] * f[i] * e * e;
      }
    for (size_t c = 0; c < nk; ++c) out[c] = static_cast<T>(ssq[c]);
  }
  // Counts add up frequencies and ignore weights, so they give the number of observations and not
  // their total weight.
  if (int *out = value_at<int>(o.find(IMSL_MV_CLUSTER_COUNTS))) {
    std::vector<double> cnt(nk, 0.0);
    for (long i = 0; i < nobs; ++i) cnt[member[i]] += f[i];
    for (size_t c = 0; c < nk; ++c) out[c] = static_cast<int>(cnt[c]);
  }
}

// The inverse and log determinant of a symmetric positive definite matrix;
// false when it is singular to working accuracy.
bool spd_inverse(int n, const std::vector<double> &a, std::vector<double> &inv, double &logdet) {
  // Works from the decomposition A = V diag(l) V': the inverse is the sum of v v' / l over the
  // eigenpairs, and the log determinant the sum of ln l, which avoids the overflow a plain product
  // could reach.
  std::vector<double> vals, vecs;
  imslx::jacobi_eigen(n, a, vals, vecs);
  const size_t m = static_cast<size_t>(n);
  // The eigenvalues are descending, so this compares the smallest with the largest and also
  // refuses negative, zero and NaN values. On false, inv and logdet are left as the caller had
  // them.
  if (!(vals[m - 1] > 1e-12 * vals[0]) || !std::isfinite(vals[0])) return false;
  inv.assign(m * m, 0.0);
  logdet = 0;
  for (size_t e = 0; e < m; ++e) {
    logdet += std::log(vals[e]);
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j) inv[i * m + j] += vecs[i * m + e] * vecs[j * m + e] / vals[e];
  }
  return true;
}

// Computes d' inv d. With inv the inverse of a covariance matrix and d a difference from a mean,
// this is the squared Mahalanobis distance.
double quad_form(size_t m, const std::vector<double> &inv, const double *d) {
  double s = 0;
  for (size_t i = 0; i < m; ++i)
    for (size_t j = 0; j < m; ++j) s += d[i] * inv[i * m + j] * d[j];
  return s;
}

// ---- factor analysis ----

// The criteria minimised over the unique variances psi, each with the
// loadings concentrated out: maximum likelihood sum_{j>=k} (t_j - ln t_j -
// 1) and generalized least squares 1/2 sum_{j>=k} (1/t_j - 1)^2, t the
// eigenvalues (descending) of Psi^-1/2 S Psi^-1/2; unweighted least squares
// 1/2 sum_{j>=k} t_j^2, t those of S - Psi.
enum class Criterion { ML, GLS, ULS };

// Carries what the criterion needs through NLopt's untyped data pointer. It refers to s without
// owning it, so the matrix must outlive the fit.
struct FactorFit {
  size_t m, k;
  const std::vector<double> *s;
  Criterion c;
  // Evaluates the criterion at psi and hands back the eigenpairs it used, from which the loadings
  // can be built. For ML and GLS every psi must be positive because the matrix is divided by their
  // square roots.
  double value(const double *psi, std::vector<double> &vals, std::vector<double> &vecs) const {
    std::vector<double> a(m * m);
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j)
        a[i * m + j] = c == Criterion::ULS ? (*s)[i * m + j] - (i == j ? psi[i] : 0.0)
                                           : (*s)[i * m + j] / std::sqrt(psi[i] * psi[j]);
    imslx::jacobi_eigen(static_cast<int>(m), a, vals, vecs);
    double f = 0;
    // Only the eigenvalues after the k leading ones count, being what k factors leave unexplained.
    // For ML and GLS each term is 0 at t = 1 and grows on either side: t = 0.5 costs 0.5 + 0.693 -
    // 1 = 0.193 under ML and 0.5 * (2 - 1)^2 = 0.5 under GLS.
    for (size_t j = k; j < m; ++j) {
      if (c == Criterion::ULS) {
        f += 0.5 * vals[j] * vals[j];
        continue;
      }
      // The logarithm and the reciprocal need a positive eigenvalue, so such a point is reported
      // as infinitely bad.
      if (!(vals[j] > 0)) return std::numeric_limits<double>::infinity();
      f += c == Criterion::ML ? vals[j] - std::log(vals[j]) - 1 : 0.5 * (1 / vals[j] - 1) * (1 / vals[j] - 1);
    }
    return f;
  }
  // For callers that want the value alone: the optimiser's callback and the difference quotients
  // of the gradient.
  double value(const double *psi) const {
    std::vector<double> vals, vecs;
    return value(psi, vals, vecs);
  }
};

// The NLopt callback. The gradient argument is ignored, since the algorithm chosen below does not
// use derivatives. An infinite or NaN criterion becomes 1e300, a very poor but finite value the
// optimiser can still compare.
double factor_objective(unsigned, const double *x, double *, void *data) {
  const double f = static_cast<const FactorFit *>(data)->value(x);
  return std::isfinite(f) ? f : 1e300;
}

// The maximum likelihood discrepancy ln|Sigma| - ln|S| + tr(S Sigma^-1) - m
// of the fit Sigma = L L' + Psi; NaN when Sigma is singular.
double ml_discrepancy(size_t m, size_t k, const std::vector<double> &s, double logdet_s, const std::vector<double> &load,
                      const std::vector<double> &psi) {
  // Builds Sigma from loadings stored as m rows of k, then inverts it. When Sigma equals S the log
  // determinants cancel and the trace is m, so the result is 0.
  std::vector<double> sig(m * m), inv;
  for (size_t i = 0; i < m; ++i)
    for (size_t j = 0; j < m; ++j) {
      double v = i == j ? psi[i] : 0.0;
      for (size_t l = 0; l < k; ++l) v += load[i * k + l] * load[j * k + l];
      sig[i * m + j] = v;
    }
  double logdet = 0;
  if (!spd_inverse(static_cast<int>(m), sig, inv, logdet)) return std::nan("");
  double tr = 0;
  for (size_t i = 0; i < m; ++i)
    for (size_t j = 0; j < m; ++j) tr += s[i * m + j] * inv[j * m + i];
  return logdet - logdet_s + tr - static_cast<double>(m);
}

// Extracts nf factors in one of several ways. Every branch leaves loadings in load, unique
// variances in psi and eigenvalues in vals, and the shared code after the branches turns these
// into the test statistics, the gradient and the outputs. Bad arguments and failed extractions
// return before anything is written.
template <typename T>
void factor_analysis(const char *name, int nvar, const T *cov, int nf, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {IMSL_MV_RETURN_USER, "a"},      {IMSL_MV_MAXIMUM_LIKELIHOOD, "i"}, {IMSL_MV_PRINCIPAL_COMPONENT, ""},
      {IMSL_MV_PRINCIPAL_FACTOR, ""},  {IMSL_MV_UNWEIGHTED_LS, ""},       {IMSL_MV_UNIQUE_INPUT, "a"},
      {IMSL_MV_FA_MAX_ITERATIONS, "i"}, {IMSL_MV_CONVERGENCE_EPS, "a"},   {IMSL_MV_UNIQUE_OUTPUT, "a"},
      {IMSL_MV_FA_EIGENVALUES, "a"},   {IMSL_MV_CHI_SQUARED_TEST, "aaa"}, {IMSL_MV_TUCKER, "a"},
      {IMSL_MV_N_ITERATIONS, "a"},     {IMSL_MV_FUNCTION_MIN, "a"},       {IMSL_MV_IMAGE, ""},
      {IMSL_MV_GENERALIZED_LS, "i"},   {IMSL_MV_ALPHA, "i"},              {IMSL_MV_MAX_EVALUATIONS, "i"},
      {IMSL_MV_CRITERION_EPS, "a"},    {IMSL_MV_GRADIENT, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof *table, options);
  if (!o.ok()) return;
  const Word *wml = o.find(IMSL_MV_MAXIMUM_LIKELIHOOD), *wgls = o.find(IMSL_MV_GENERALIZED_LS),
             *walpha = o.find(IMSL_MV_ALPHA);
  // Principal factoring and unweighted least squares are one method here: both options lead to the
  // same iteration.
  const bool pf = o.find(IMSL_MV_PRINCIPAL_FACTOR) || o.find(IMSL_MV_UNWEIGHTED_LS);
  const bool image = o.find(IMSL_MV_IMAGE) != nullptr;
  // More than one method is refused; none at all is allowed and falls through to principal
  // components, the last branch of the extraction.
  int n_methods = 0;
  for (int c : {IMSL_MV_MAXIMUM_LIKELIHOOD, IMSL_MV_PRINCIPAL_COMPONENT, IMSL_MV_PRINCIPAL_FACTOR, IMSL_MV_UNWEIGHTED_LS,
                IMSL_MV_IMAGE, IMSL_MV_GENERALIZED_LS, IMSL_MV_ALPHA})
    n_methods += o.find(c) ? 1 : 0;
  if (n_methods > 1) return domain(name, "Only one extraction method may be given.");
  if (nvar < 2 || nf < 1 || nf >= nvar || !cov)
    return domain(name, "There must be at least two variables and from one factor to one less than the variables.");
  const Word *wi = o.find(IMSL_MV_FA_MAX_ITERATIONS);
  const long max_it = wi ? wi->i : 60;
  const T *weps = value_at<const T>(o.find(IMSL_MV_CONVERGENCE_EPS));
  const double eps = weps ? static_cast<double>(*weps) : 1e-6;
  if (max_it < 1 || !(eps > 0)) return domain(name, "The iterations allowed and the tolerance must be positive.");
  const Word *we = o.find(IMSL_MV_MAX_EVALUATIONS);
  // Unless given, the evaluation limit is 200 per iteration allowed, so 12000 with the default of
  // 60, and at most a million.
  const long max_evals = we ? we->i : std::min<long>(max_it * 200, 1000000);
  const T *wfe = value_at<const T>(o.find(IMSL_MV_CRITERION_EPS));
  const double feps = wfe ? static_cast<double>(*wfe) : 1e-16;
  if (max_evals < 1 || max_evals > 100000000 || !(feps >= 0) || !std::isfinite(feps))
    return domain(name, "The evaluations allowed must be from 1 to 100000000 and the criterion tolerance finite, not "
                        "below 0.");
  const bool minimised = wml || wgls;
  if (o.find(IMSL_MV_GRADIENT) && !(minimised || pf))
    return domain(name, "The gradient is given by maximum likelihood, generalized least squares and unweighted least "
                        "squares only.");
  // The integer passed with these three methods is the degrees of freedom of the covariance
  // matrix. The other methods carry none, which is why the chi-squared test is refused for them.
  const Word *wdf = wml ? wml : wgls ? wgls : walpha;
  if (o.find(IMSL_MV_CHI_SQUARED_TEST) && !wdf)
    return domain(name, "The chi-squared test needs maximum likelihood, generalized least squares or alpha factoring.");
  if (wdf && wdf->i <= nvar) return domain(name, "The degrees of freedom must exceed the number of variables.");
  const size_t m = static_cast<size_t>(nvar), k = static_cast<size_t>(nf);
  std::vector<double> s(cov, cov + m * m);
  if (!covariance_ok(name, m, s)) return;
  // Starting unique variances: given, or 1 / (S^-1)_ii (the variances not
  // explained by the other variables).
  std::vector<double> psi(m), inv;
  double logdet_s = 0;
  // The result is kept, not acted on at once: a singular matrix still suits principal components
  // and principal factors, while the methods that need the inverse are stopped below.
  const bool s_regular = spd_inverse(nvar, s, inv, logdet_s);
  if (const T *u = value_at<const T>(o.find(IMSL_MV_UNIQUE_INPUT))) {
    for (size_t i = 0; i < m; ++i) psi[i] = u[i];
  } else {
    // Without an inverse, half of each variance serves as the starting value.
    for (size_t i = 0; i < m; ++i) psi[i] = s_regular ? 1 / inv[i * m + i] : 0.5 * s[i * m + i];
  }
  if ((minimised || walpha || image) && !s_regular) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                  "%s needs a positive definite covariance matrix.",
                  wml ? "Maximum likelihood" : wgls ? "Generalized least squares" : walpha ? "Alpha factoring" : "Image factoring");
    return;
  }
  std::vector<double> load(m * k, 0.0), vals, vecs;
  long iterations = 0;
  double fmin = 0;
  FactorFit fit{m, k, &s, wgls ? Criterion::GLS : pf ? Criterion::ULS : Criterion::ML};
  if (minimised) {
    std::vector<double> lo(m), hi(m);
    // The search is confined to between 0.5% and 100% of each variance, so 0.02 to 4 for a
    // variance of 4. The lower bound keeps the divisions by psi valid, and the start is clamped
    // because NLopt rejects one outside the bounds.
    for (size_t i = 0; i < m; ++i) {
      lo[i] = 0.005 * s[i * m + i];
      hi[i] = s[i * m + i];
      psi[i] = std::min(std::max(psi[i], lo[i]), hi[i]);
    }
    // BOBYQA is a local, derivative-free method that honours bounds, which suits a criterion
    // defined through eigenvalues.
    nlopt_opt opt = nlopt_create(NLOPT_LN_BOBYQA, static_cast<unsigned>(m));
    nlopt_set_min_objective(opt, factor_objective, &fit);
    nlopt_set_lower_bounds(opt, lo.data());
    nlopt_set_upper_bounds(opt, hi.data());
    // A convergence tolerance above 1e-10 is tightened to 1e-10 for this search; only a smaller
    // one takes effect as given.
    nlopt_set_xtol_rel(opt, std::min(eps, 1e-10));
    nlopt_set_ftol_abs(opt, feps);
    nlopt_set_maxeval(opt, static_cast<int>(max_evals));
    const nlopt_result res = nlopt_optimize(opt, psi.data(), &fmin);
    // For these two methods the iteration count returned to the caller is the number of criterion
    // evaluations.
    iterations = nlopt_get_numevals(opt);
    nlopt_destroy(opt);
    if (res == NLOPT_MAXEVAL_REACHED)
      imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, name,
                    "The criterion did not converge within the evaluations allowed.");
    else if (res < 0 && res != NLOPT_ROUNDOFF_LIMITED) {
      // A stop caused by roundoff is let through, as NLopt documents its result as usually still
      // useful; other negative codes end the analysis.
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_NO_CONVERGENCE, name,
                    "The criterion's minimisation failed (optimiser code %d).", static_cast<int>(res));
      return;
    }
    // Evaluated once more at the final psi, because the optimiser's last trial point need not be
    // its best and the eigenpairs are needed for the loadings.
    fmin = fit.value(psi.data(), vals, vecs);
    // The loading is sqrt(psi_i) v_ij sqrt(t_j - 1): psi 0.25, v 0.6 and t 5 give 0.5 * 0.6 * 2 =
    // 0.6. A factor whose eigenvalue does not exceed 1 explains nothing beyond the unique variance
    // and gets zero loadings.
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < k; ++j)
        load[i * k + j] = std::sqrt(psi[i]) * vecs[i * m + j] * std::sqrt(std::max(vals[j] - 1, 0.0));
  } else if (pf || walpha) {
    // Principal factors: the leading eigenpairs of S - Psi until Psi
    // settles. Alpha factoring scales S - Psi by the communalities h first
    // (H^-1/2 (S - Psi) H^-1/2, h = diag S - psi) and back afterwards.
    std::vector<double> r(s), h(m, 1.0);
    bool settled = false;
    while (!settled && iterations < max_it) {
      ++iterations;
      // The communalities are refreshed from the current psi on each pass, and must be positive as
      // their square roots divide the matrix.
      if (walpha)
        for (size_t i = 0; i < m; ++i)
          if (!((h[i] = s[i * m + i] - psi[i]) > 0)) {
            imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_NO_CONVERGENCE, name,
                          "A communality is not positive: alpha factoring cannot go on.");
            return;
          }
      for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < m; ++j) r[i * m + j] = (s[i * m + j] - (i == j ? psi[i] : 0.0)) / std::sqrt(h[i] * h[j]);
      imslx::jacobi_eigen(nvar, r, vals, vecs);
      double change = 0;
      for (size_t i = 0; i < m; ++i) {
        double hi = 0;
        for (size_t j = 0; j < k; ++j) {
          load[i * k + j] = std::sqrt(h[i]) * vecs[i * m + j] * std::sqrt(std::max(vals[j], 0.0));
          hi += load[i * k + j] * load[i * k + j];
        }
        // The new unique variance is what the loadings leave of the variable's variance. Changing
        // psi within this loop is harmless, since r and h were fixed before it.
        const double nu = s[i * m + i] - hi;
        // The change is measured relative to the variable's variance, so the tolerance does not
        // depend on the units; the largest one decides.
        change = std::max(change, std::abs(nu - psi[i]) / s[i * m + i]);
        psi[i] = nu;
      }
      settled = change < eps;
    }
    if (!settled)
      imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, name,
                    "The factors did not settle within %ld iterations.", max_it);
    // The least squares criterion comes directly from the residuals. Diagonal ones are skipped,
    // being zero because psi was just set to close them; each pair is met twice, so the factor 0.5
    // leaves the sum over distinct pairs.
    if (pf)
      for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < m; ++j) {
          if (i == j) continue;
          double f = 0;
          for (size_t l = 0; l < k; ++l) f += load[i * k + l] * load[j * k + l];
          fmin += 0.5 * (s[i * m + j] - f) * (s[i * m + j] - f);
        }
  } else if (image) {
    // Image factoring: with D = diag(S^-1)^-1, the eigenpairs (t, v) of
    // D^-1/2 S D^-1/2, theta the mean of the nvar - nf smallest t; the
    // loadings D^1/2 v sqrt(t - theta) of the nf largest, Psi = theta D.
    std::vector<double> d(m), r(m * m);
    for (size_t i = 0; i < m; ++i) d[i] = 1 / inv[i * m + i];
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j) r[i * m + j] = s[i * m + j] / std::sqrt(d[i] * d[j]);
    imslx::jacobi_eigen(nvar, r, vals, vecs);
    // With 5 variables and 2 factors, theta averages the 3 smallest eigenvalues. It stands for the
    // level of the unexplained part, so it is taken off the leading ones and scales Psi.
    double theta = 0;
    for (size_t j = k; j < m; ++j) theta += vals[j];
    theta /= static_cast<double>(m - k);
    for (size_t i = 0; i < m; ++i) {
      for (size_t j = 0; j < k; ++j)
        load[i * k + j] = std::sqrt(d[i]) * vecs[i * m + j] * std::sqrt(std::max(vals[j] - theta, 0.0));
      psi[i] = theta * d[i];
    }
  } else {
    // Principal components: the leading eigenpairs of S itself, with no iteration. The unique
    // variance is whatever the k components leave of each variance.
    imslx::jacobi_eigen(nvar, s, vals, vecs);
    for (size_t i = 0; i < m; ++i) {
      double h = 0;
      for (size_t j = 0; j < k; ++j) {
        load[i * k + j] = vecs[i * m + j] * std::sqrt(std::max(vals[j], 0.0));
        h += load[i * k + j] * load[i * k + j];
      }
      psi[i] = s[i * m + i] - h;
    }
  }
  if (wdf) {
    const long df = wdf->i;
    // Bartlett's correction of the sample size. With df = 100, 6 variables and 2 factors it is 100
    // - 17/6 - 4/3 = 95.83, and the test has (16 - 8) / 2 = 4 degrees of freedom.
    const double np = df - (2.0 * nvar + 5) / 6 - 2.0 * nf / 3;
    const long dof = ((nvar - nf) * (nvar - nf) - nvar - nf) / 2;
    // ML and GLS use their own minimum. Alpha factoring minimises neither, so the likelihood
    // discrepancy of its solution is computed instead, and is NaN when the fitted matrix is
    // singular.
    const double chi2 = np * (walpha ? ml_discrepancy(m, k, s, logdet_s, load, psi) : fmin);
    if (const Word *w = o.find(IMSL_MV_CHI_SQUARED_TEST)) {
      *static_cast<int *>(w[0].p) = static_cast<int>(dof);
      *static_cast<T *>(w[1].p) = static_cast<T>(chi2);
      *static_cast<T *>(w[2].p) = static_cast<T>(dof > 0 ? gsl_cdf_chisq_Q(chi2, static_cast<double>(dof)) : std::nan(""));
    }
    if (T *out = value_at<T>(o.find(IMSL_MV_TUCKER))) {
      // (M0 - Mk) / (M0 - 1): M the chi-squared per degree of freedom of
      // the independence model (0 factors) and of this one.
      double ld_r = logdet_s;
      // Subtracting the log variances turns ln|S| into the log determinant of the correlation
      // matrix, which is 0 for uncorrelated variables and negative otherwise.
      for (size_t i = 0; i < m; ++i) ld_r -= std::log(s[i * m + i]);
      // The independence model has nvar (nvar - 1) / 2 degrees of freedom. If dof is 0 the
      // floating-point division for mk gives no usable number, but the next statement then returns
      // NaN without using it.
      const double m0 = np * -ld_r / (nvar * (nvar - 1) / 2.0), mk = chi2 / static_cast<double>(dof);
      *out = static_cast<T>(dof > 0 ? (m0 - mk) / (m0 - 1) : std::nan(""));
    }
  }
  if (T *out = value_at<T>(o.find(IMSL_MV_GRADIENT))) {
    // Central differences of the method's criterion at the unique
    // variances reached.
    std::vector<double> g(m), x(psi);
    for (size_t i = 0; i < m; ++i) {
      // The step is a millionth of psi, with a floor of 1e-9 of the variance so that it does not
      // vanish when psi is near zero.
      const double h = 1e-6 * std::max(std::abs(psi[i]), 1e-3 * s[i * m + i]);
      x[i] = psi[i] + h;
      const double fp = fit.value(x.data());
      x[i] = psi[i] - h;
      const double fm = fit.value(x.data());
      // Restored before moving on, so that each quotient varies a single unique variance.
      x[i] = psi[i];
      g[i] = (fp - fm) / (2 * h);
    }
    for (size_t i = 0; i < m; ++i) out[i] = static_cast<T>(g[i]);
  }
  // Loadings go out as nvar rows of nf values.
  if (T *out = value_at<T>(o.find(IMSL_MV_RETURN_USER)))
    for (size_t e = 0; e < m * k; ++e) out[e] = static_cast<T>(load[e]);
  if (T *out = value_at<T>(o.find(IMSL_MV_UNIQUE_OUTPUT)))
    for (size_t i = 0; i < m; ++i) out[i] = static_cast<T>(psi[i]);
  // These are the eigenvalues of the matrix last analysed, which depends on the method: S itself
  // for principal components, a reduced or scaled form of it for the others.
  if (T *out = value_at<T>(o.find(IMSL_MV_FA_EIGENVALUES)))
    for (size_t i = 0; i < m; ++i) out[i] = static_cast<T>(vals[i]);
  // Counts passes of the loop for principal and alpha factoring, and is 0 for the methods that do
  // not iterate.
  if (int *out = value_at<int>(o.find(IMSL_MV_N_ITERATIONS))) *out = static_cast<int>(iterations);
  // Stays 0 for alpha, image and principal component extraction, which have no criterion to
  // report.
  if (T *out = value_at<T>(o.find(IMSL_MV_FUNCTION_MIN))) *out = static_cast<T>(fmin);
}

// ---- discriminant analysis ----

template <typename T>
void discriminant(const char *name, int n_rows, int nvar, const T *x, int ng, imslx::OptionList options) {
  // Runs in stages: check each row, build group means and covariances, settle the priors, invert
  // the covariances the method needs, score every complete row, then write the outputs asked for.
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {IMSL_MV_X_COL_DIM, "i"},        {IMSL_MV_X_INDICES, "iaii"},     {IMSL_MV_METHOD, "i"},
      {IMSL_MV_PRIOR_EQUAL, ""},       {IMSL_MV_PRIOR_PROPORTIONAL, ""}, {IMSL_MV_PRIOR_INPUT, "a"},
      {IMSL_MV_PRIOR_OUTPUT, "a"},     {IMSL_MV_GROUP_COUNTS, "a"},     {IMSL_MV_MEANS, "a"},
      {IMSL_MV_COV, "a"},              {IMSL_MV_COEF, "a"},             {IMSL_MV_CLASS_MEMBERSHIP, "a"},
      {IMSL_MV_CLASS_TABLE, "a"},      {IMSL_MV_PROB, "a"},             {IMSL_MV_MAHALANOBIS, "a"},
      {IMSL_MV_N_ROWS_MISSING, "a"},   {IMSL_MV_STATS, "a"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof *table, options);
  if (!o.ok()) return;
  const Word *wc = o.find(IMSL_MV_X_COL_DIM), *wx = o.find(IMSL_MV_X_INDICES), *wm = o.find(IMSL_MV_METHOD);
  // By default a row holds the variables followed by the group number, which matches igrp = nvar
  // below.
  const long ldx = wc ? wc->i : nvar + 1;
  const long method = wm ? wm->i : 1;
  const int n_priors = (o.find(IMSL_MV_PRIOR_EQUAL) ? 1 : 0) + (o.find(IMSL_MV_PRIOR_PROPORTIONAL) ? 1 : 0) +
                       (o.find(IMSL_MV_PRIOR_INPUT) ? 1 : 0);
  if (n_rows < 1 || nvar < 1 || ng < 1 || !x || ldx < 1)
    return domain(name, "There must be at least one row, one variable and one group.");
  if (method != 1 && method != 2) return domain(name, "The method must be 1 (linear) or 2 (quadratic).");
  if (n_priors > 1) return domain(name, "Only one of the prior options may be given.");
  if (method == 2 && o.find(IMSL_MV_COEF))
    return domain(name, "Discriminant function coefficients belong to the linear method only.");
  const size_t m = static_cast<size_t>(nvar), g = static_cast<size_t>(ng);
  // A column of -1 means no frequencies or no weights; the group column has no such value and must
  // exist.
  long igrp = nvar, ifrq = -1, iwt = -1;
  std::vector<long> ind(m);
  for (size_t j = 0; j < m; ++j) ind[j] = static_cast<long>(j);
  if (wx) {
    igrp = wx[0].i;
    const int *iv = static_cast<const int *>(wx[1].p);
    for (size_t j = 0; j < m; ++j) ind[j] = iv[j];
    ifrq = wx[2].i;
    iwt = wx[3].i;
  }
  bool cols_ok = igrp >= 0 && igrp < ldx && ifrq >= -1 && ifrq < ldx && iwt >= -1 && iwt < ldx;
  for (long c : ind) cols_ok = cols_ok && c >= 0 && c < ldx;
  if (!cols_ok) return domain(name, "A column index lies outside the rows of x.");
  // Which rows count, their group, frequency and weight.
  std::vector<int> grp(n_rows, 0);
  std::vector<double> fr(n_rows, 1.0), wt(n_rows, 1.0);
  int missing = 0;
  for (long r = 0; r < n_rows; ++r) {
    const T *row = x + r * ldx;
    // NaN is the missing value. A row lacking any of its variables, group, frequency or weight is
    // counted as missing and left out of the estimates.
    bool miss = std::isnan(static_cast<double>(row[igrp]));
    for (long c : ind) miss = miss || std::isnan(static_cast<double>(row[c]));
    if (ifrq >= 0) fr[r] = row[ifrq], miss = miss || std::isnan(fr[r]);
    if (iwt >= 0) wt[r] = row[iwt], miss = miss || std::isnan(wt[r]);
    if (miss) {
      ++missing;
      continue;
    }
    const double gv = row[igrp];
    if (gv != std::floor(gv) || gv < 1 || gv > ng || !(fr[r] >= 0) || fr[r] != std::floor(fr[r]) || !(wt[r] >= 0) ||
        !std::isfinite(wt[r])) {
      imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                    "Row %ld: the group must be a whole number from 1 to %d, the frequency a non-negative whole "
                    "number and the weight non-negative.", r, ng);
      return;
    }
    grp[r] = static_cast<int>(gv);
  }
  // Group sums (weights times frequencies), then covariances.
  std::vector<double> cnt(g, 0.0), sw(g, 0.0), mean(g * m, 0.0), cov((g + 1) * m * m, 0.0);
  for (long r = 0; r < n_rows; ++r) {
    if (!grp[r]) continue;
    const size_t k = static_cast<size_t>(grp[r] - 1);
    cnt[k] += fr[r];
    sw[k] += fr[r] * wt[r];
    for (size_t j = 0; j < m; ++j) mean[k * m + j] += fr[r] * wt[r] * x[r * ldx + ind[j]];
  }
  for (size_t k = 0; k < g; ++k) {
    // Two observations are the least that leave cnt - 1 above zero for the covariance, and a
    // positive weight sum is needed for the mean.
    if (!(cnt[k] >= 2) || !(sw[k] > 0)) {
      imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                    "Group %zu has fewer than two observations.", k + 1);
      return;
    }
    for (size_t j = 0; j < m; ++j) mean[k * m + j] /= sw[k];
  }
  std::vector<double> dev(m);
  for (long r = 0; r < n_rows; ++r) {
    if (!grp[r]) continue;
    const size_t k = static_cast<size_t>(grp[r] - 1);
    for (size_t j = 0; j < m; ++j) dev[j] = x[r * ldx + ind[j]] - mean[k * m + j];
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j) cov[k * m * m + i * m + j] += fr[r] * wt[r] * dev[i] * dev[j];
  }
  double total = 0;
  for (size_t k = 0; k < g; ++k) total += cnt[k];
  if (!(total > static_cast<double>(g))) return domain(name, "There must be more observations than groups.");
  for (size_t k = 0; k < g; ++k)
    for (size_t e = 0; e < m * m; ++e) {
      // The pooled matrix has to collect the raw sums of products before the next line scales
      // them. Groups of 10 and 20 are divided by 9 and 19, the pooled sum by 28.
      cov[g * m * m + e] += cov[k * m * m + e];
      cov[k * m * m + e] /= cnt[k] - 1;
    }
  for (size_t e = 0; e < m * m; ++e) cov[g * m * m + e] /= total - static_cast<double>(g);
  // Priors.
  std::vector<double> prior(g, 1.0 / static_cast<double>(g));
  if (o.find(IMSL_MV_PRIOR_PROPORTIONAL))
    for (size_t k = 0; k < g; ++k) prior[k] = cnt[k] / total;
  // Given priors replace the equal ones set above. They must be positive since their logarithms
  // enter the scores.
  if (const T *pi = value_at<const T>(o.find(IMSL_MV_PRIOR_INPUT))) {
    double s = 0;
    for (size_t k = 0; k < g; ++k) {
      prior[k] = pi[k];
      if (!(prior[k] > 0)) return domain(name, "Every prior must be positive.");
      s += prior[k];
    }
    if (std::abs(s - 1) > 1e-5) return domain(name, "The priors must sum to 1.");
  }
  // The inverses the scores need: the pooled one, or each group's.
  const size_t n_inv = method == 1 ? 1 : g;
  std::vector<std::vector<double>> inv(n_inv);
  std::vector<double> logdet(n_inv);
  for (size_t k = 0; k < n_inv; ++k) {
    // The linear method inverts only the pooled matrix at index g, the quadratic one each group's
    // own. A singular matrix here leaves no scores to compute, so the analysis stops.
    std::vector<double> c(cov.begin() + static_cast<long>((method == 1 ? g : k) * m * m),
                          cov.begin() + static_cast<long>(((method == 1 ? g : k) + 1) * m * m));
    if (!spd_inverse(nvar, c, inv[k], logdet[k])) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                    method == 1 ? "The pooled covariance matrix is singular."
                                : "The covariance matrix of group %zu is singular.", k + 1);
      return;
    }
  }
  // For the linear method this is already the pooled inverse. For the quadratic one the copy
  // supplies the right size, which the NaN fill depends on when spd_inverse fails without touching
  // it.
  std::vector<double> pooled_inv = inv[0];
  // Under the quadratic method the pooled inverse serves only the distances between groups, so a
  // singular one yields NaN there instead of ending the run.
  if (method == 2) {
    std::vector<double> c(cov.begin() + static_cast<long>(g * m * m), cov.end());
    double ld = 0;
    if (!spd_inverse(nvar, c, pooled_inv, ld)) std::fill(pooled_inv.begin(), pooled_inv.end(), std::nan(""));
  }
  // Classify every row that has all its variables.
  std::vector<double> prob(static_cast<size_t>(n_rows) * g, std::nan("")), score(g);
  std::vector<int> member(n_rows, 0);
  std::vector<double> ctab(g * g, 0.0);
  for (long r = 0; r < n_rows; ++r) {
    bool miss = false;
    for (long c : ind) miss = miss || !std::isfinite(static_cast<double>(x[r * ldx + c]));
    if (miss) continue;
    double best = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < g; ++k) {
      for (size_t j = 0; j < m; ++j) dev[j] = x[r * ldx + ind[j]] - mean[k * m + j];
      const size_t s = method == 1 ? 0 : k;
      // The log of prior times normal density, without constants common to all groups. The linear
      // method shares one covariance, so its log determinant is such a constant and is dropped.
      score[k] = std::log(prior[k]) - 0.5 * quad_form(m, inv[s], dev.data()) - (method == 2 ? 0.5 * logdet[s] : 0);
      if (score[k] > best) best = score[k], member[r] = static_cast<int>(k + 1);
    }
    double sum = 0;
    // Subtracting the best score first keeps the exponentials from all underflowing to zero.
    // Scores -800 and -801 become 1 and 0.368, giving probabilities 0.731 and 0.269.
    for (size_t k = 0; k < g; ++k) sum += std::exp(score[k] - best);
    for (size_t k = 0; k < g; ++k) prob[r * g + k] = std::exp(score[k] - best) / sum;
    // The table has the actual group as row and the assigned one as column, and counts by
    // frequency. A row without a usable group is classified but not tabulated.
    if (grp[r]) ctab[static_cast<size_t>(grp[r] - 1) * g + static_cast<size_t>(member[r] - 1)] += fr[r];
  }
  if (T *out = value_at<T>(o.find(IMSL_MV_PRIOR_OUTPUT)))
    for (size_t k = 0; k < g; ++k) out[k] = static_cast<T>(prior[k]);
  if (int *out = value_at<int>(o.find(IMSL_MV_GROUP_COUNTS)))
    for (size_t k = 0; k < g; ++k) out[k] = static_cast<int>(cnt[k]);
  if (T *out = value_at<T>(o.find(IMSL_MV_MEANS)))
    for (size_t e = 0; e < g * m; ++e) out[e] = static_cast<T>(mean[e]);
  if (T *out = value_at<T>(o.find(IMSL_MV_COV)))
    for (size_t e = 0; e < (g + 1) * m * m; ++e) out[e] = static_cast<T>(cov[e]);
  // Each group gets m + 1 values, the constant first. The option is accepted only with the linear
  // method, so inv[0] is the pooled inverse.
  if (T *out = value_at<T>(o.find(IMSL_MV_COEF)))
    for (size_t k = 0; k < g; ++k) {
      double c0 = std::log(prior[k]);
      for (size_t i = 0; i < m; ++i) {
        double ci = 0;
        for (size_t j = 0; j < m; ++j) ci += inv[0][i * m + j] * mean[k * m + j];
        out[k * (m + 1) + 1 + i] = static_cast<T>(ci);
        // The constant is ln(prior) - 0.5 mean' inv mean. With one variable, mean 2, variance 4
        // and prior 0.5, the coefficient is 0.5 and the constant -0.693 - 0.5 = -1.193. The term
        // quadratic in x is the same for every group and is left out.
        c0 -= 0.5 * ci * mean[k * m + i];
      }
      out[k * (m + 1)] = static_cast<T>(c0);
    }
  if (int *out = value_at<int>(o.find(IMSL_MV_CLASS_MEMBERSHIP)))
    for (long r = 0; r < n_rows; ++r) out[r] = member[r];
  if (T *out = value_at<T>(o.find(IMSL_MV_CLASS_TABLE)))
    for (size_t e = 0; e < g * g; ++e) out[e] = static_cast<T>(ctab[e]);
  if (T *out = value_at<T>(o.find(IMSL_MV_PROB)))
    for (size_t e = 0; e < prob.size(); ++e) out[e] = static_cast<T>(prob[e]);
  // Squared distances between group means under the pooled covariance, as a symmetric g by g table
  // with a zero diagonal unless the inverse is NaN.
  if (T *out = value_at<T>(o.find(IMSL_MV_MAHALANOBIS)))
    for (size_t a = 0; a < g; ++a)
      for (size_t b = 0; b < g; ++b) {
        for (size_t j = 0; j < m; ++j) dev[j] = mean[a * m + j] - mean[b * m + j];
        out[a * g + b] = static_cast<T>(quad_form(m, pooled_inv, dev.data()));
      }
  if (int *out = value_at<int>(o.find(IMSL_MV_N_ROWS_MISSING))) *out = missing;
  if (T *out = value_at<T>(o.find(IMSL_MV_STATS))) {
    // Box's M test that the groups share one covariance matrix, from the
    // log determinants (NaN for a singular matrix).
    std::vector<double> ld(g + 1), scratch;
    for (size_t k = 0; k <= g; ++k) {
      std::vector<double> c(cov.begin() + static_cast<long>(k * m * m), cov.begin() + static_cast<long>((k + 1) * m * m));
      if (!spd_inverse(nvar, c, scratch, ld[k])) ld[k] = std::nan("");
    }
    // M is (N - g) ln|pooled| minus the sum of (n_k - 1) ln|S_k|. One singular matrix makes its
    // NaN carry through to the statistic and its probability.
    double boxm = (total - static_cast<double>(g)) * ld[g], recip = 0;
    for (size_t k = 0; k < g; ++k) boxm -= (cnt[k] - 1) * ld[k], recip += 1 / (cnt[k] - 1);
    const double md = static_cast<double>(m), gd = static_cast<double>(g);
    // Box's scale factor, which brings M close to a chi-squared variable. With a single group it
    // divides by zero, so the outputs that depend on it are replaced by NaN.
    const double c = (2 * md * md + 3 * md - 1) / (6 * (md + 1) * (gd - 1)) * (recip - 1 / (total - gd));
    const double chi2 = (1 - c) * boxm, df = md * (md + 1) * (gd - 1) / 2;
    out[0] = static_cast<T>(boxm);
    out[1] = static_cast<T>(g > 1 ? chi2 : std::nan(""));
    out[2] = static_cast<T>(df);
    // Rounding can take the statistic slightly below zero, so it is raised to 0 before the tail
    // probability.
    out[3] = static_cast<T>(g > 1 && std::isfinite(chi2) ? gsl_cdf_chisq_Q(std::max(chi2, 0.0), df) : std::nan(""));
    double swt = 0;
    // After the four test values come g + 1 log determinants, then g + 1 weight sums, in both
    // cases the groups first and the pooled figure last. The caller's array therefore needs 2g + 6
    // elements: for 2 groups, 0 to 3, 4 to 6 and 7 to 9.
    for (size_t k = 0; k <= g; ++k) {
      out[4 + k] = static_cast<T>(ld[k]);
      if (k < g) swt += sw[k];
      out[5 + g + k] = static_cast<T>(k < g ? sw[k] : swt);
    }
  }
}

}  // namespace

// The public entry points come in pairs that differ only in the element type of input and output
// arrays and in the name used in reports; the arithmetic is the same template in double.
void imsls_f_factor_analysis(int nvar, const float *cov, int nf, imslx::OptionList options) {
  factor_analysis<float>("imsls_f_factor_analysis", nvar, cov, nf, options);
}
void imsls_d_factor_analysis(int nvar, const double *cov, int nf, imslx::OptionList options) {
  factor_analysis<double>("imsls_d_factor_analysis", nvar, cov, nf, options);
}

void imsls_f_discriminant_analysis(int n_rows, int nvar, const float *x, int ng, imslx::OptionList options) {
  discriminant<float>("imsls_f_discriminant_analysis", n_rows, nvar, x, ng, options);
}
void imsls_d_discriminant_analysis(int n_rows, int nvar, const double *x, int ng, imslx::OptionList options) {
  discriminant<double>("imsls_d_discriminant_analysis", n_rows, nvar, x, ng, options);
}

void imsls_f_principal_components(int nvar, const float *cov, imslx::OptionList options) {
  principal_components<float>("imsls_f_principal_components", nvar, cov, options);
}
void imsls_d_principal_components(int nvar, const double *cov, imslx::OptionList options) {
  principal_components<double>("imsls_d_principal_components", nvar, cov, options);
}
// The seeds must hold k times nvar values; they are only read, and the final means are available
// through IMSL_MV_CLUSTER_MEANS.
void imsls_f_cluster_k_means(int nobs, int nvar, const float *x, int k, const float *seeds,
                             imslx::OptionList options) {
  k_means<float>("imsls_f_cluster_k_means", nobs, nvar, x, k, seeds, options);
}
void imsls_d_cluster_k_means(int nobs, int nvar, const double *x, int k, const double *seeds,
                             imslx::OptionList options) {
  k_means<double>("imsls_d_cluster_k_means", nobs, nvar, x, k, seeds, options);
}

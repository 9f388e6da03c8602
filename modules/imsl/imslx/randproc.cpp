// Random processes, samples and structures (see randproc.h).
#include "randproc.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_poly.h>
#include <gsl/gsl_randist.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "random.h"

using imslx::Half;

namespace imslx::randproc {

namespace {

// Draws random samples, tables, matrices and series from the one stream of random.h. The drawing
// functions check their arguments first and report through fail, so a refused call leaves both the
// outputs and the stream untouched. The selection and copying helpers serve sample and the first
// call of sample_part, while the lag and root helpers serve arma. Results depend on the order in
// which deviates are taken, so reordering draws changes what a given seed produces, even where the
// distribution stays the same.
bool fail(const char *function, const char *text) {
  imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function, "%s", text);
  return false;
}

double unif() { return imslx::random::uniform(); }

// Whether every root of 1 - sum c[i] z^lag[i] lies outside the unit circle.
bool roots_outside(int k, const double *c, const int *lags) {
  // The coefficients are stored in ascending powers, and a lag listed twice adds up in its slot.
  // Trailing zeros are then trimmed, because the GSL solver rejects a zero leading coefficient.
  const int m = max_lag(k, lags);
  std::vector<double> poly(static_cast<size_t>(m) + 1, 0.0);
  poly[0] = 1;
  for (int i = 0; i < k; ++i) poly[lags ? lags[i] : i + 1] -= c[i];
  while (poly.size() > 1 && poly.back() == 0) poly.pop_back();
  const size_t deg = poly.size() - 1;
  // A constant polynomial has no roots, so an empty or all-zero model part passes.
  if (deg == 0) return true;
  std::vector<double> z(2 * deg);
  gsl_poly_complex_workspace *w = gsl_poly_complex_workspace_alloc(deg + 1);
  const int st = gsl_poly_complex_solve(poly.data(), deg + 1, w, z.data());
  gsl_poly_complex_workspace_free(w);
  if (st) return false;
  // The margin rejects roots on the circle despite rounding. With c = {0.5} the polynomial is 1 -
  // 0.5z, whose root 2 passes; with c = {1} the root is 1 and the part is refused.
  for (size_t i = 0; i < deg; ++i)
    if (std::hypot(z[2 * i], z[2 * i + 1]) <= 1 + 1e-10) return false;
  return true;
}

}  // namespace

// Without a lag list the lags are 1 to k, so the result is k. An empty part gives 0, which lets
// arma size its history with no special case.
int max_lag(int k, const int *lags) {
  int m = 0;
  for (int i = 0; i < k; ++i) m = std::max(m, lags ? lags[i] : i + 1);
  return m;
}

void order_statistics(const char *function, int ifirst, int ilast, int n, bool normal, double *out) {
  imslx::begin(Half::Stat);
  if (!(1 <= ifirst && ifirst <= ilast && ilast <= n))
    return (void)fail(function, "The order statistics asked for must satisfy 1 <= first <= last <= sample size.");
  // The ifirst-th smallest of n uniforms has a Beta(ifirst, n - ifirst + 1) distribution, so the
  // values below it need not be drawn.
  double u = gsl_ran_beta(imslx::random::rng(), ifirst, n - ifirst + 1);
  for (int j = ifirst; j <= ilast; ++j) {
    // Given the previous value u, the n - j + 1 larger ones are uniform on (u, 1), and this draws
    // their minimum. With n = 5, j = 3, u = 0.4 and a deviate of 0.125, the cube root is 0.5 and
    // the next value is 1 - 0.6 * 0.5 = 0.7.
    if (j > ifirst) u = 1 - (1 - u) * std::pow(unif(), 1.0 / (n - j + 1));
    out[j - ifirst] = normal ? gsl_cdf_ugaussian_Pinv(u) : u;
  }
}

void table_twoway(const char *function, int nrow, int ncol, const int *rows, const int *cols, int *table) {
  imslx::begin(Half::Stat);
  if (nrow < 1 || ncol < 1) return (void)fail(function, "The table needs at least one row and one column.");
  long sr = 0, sc = 0;
  // A negative total counts as -2^40, so that a small positive one cannot hide it: {-1, 3} sums
  // below zero instead of to 2.
  for (int i = 0; i < nrow; ++i) sr += rows[i] < 0 ? -1L << 40 : rows[i];
  for (int j = 0; j < ncol; ++j) sc += cols[j] < 0 ? -1L << 40 : cols[j];
  if (sr < 0 || sc < 0) return (void)fail(function, "The row and column totals must not be negative.");
  if (sr != sc) return (void)fail(function, "The row totals and the column totals must have the same sum.");
  if (sr > 100000000) return (void)fail(function, "The totals must not exceed 100000000.");
  // One label per observation names its column. For rows {2, 1} and columns {1, 2} the labels are
  // {0, 1, 1}; shuffled to {1, 0, 1}, they give row 0 the counts 1, 1 and row 1 the counts 0, 1.
  // Equal sums guarantee that dealing out the rows uses up the labels exactly.
  std::vector<int> labels;
  labels.reserve(static_cast<size_t>(sr));
  for (int j = 0; j < ncol; ++j) labels.insert(labels.end(), static_cast<size_t>(cols[j]), j);
  gsl_ran_shuffle(imslx::random::rng(), labels.data(), labels.size(), sizeof(int));
  std::fill(table, table + static_cast<long>(nrow) * ncol, 0);
  size_t at = 0;
  for (int i = 0; i < nrow; ++i)
    for (int m = 0; m < rows[i]; ++m) ++table[static_cast<long>(i) * ncol + labels[at++]];
}

namespace {
// Selection sampling: nsamp of nrow row numbers (from 0), increasing.
std::vector<int> select(int nrow, int nsamp) {
  std::vector<int> v;
  // Row i is taken with probability (still needed) / (rows left), for example 2/5 for the first of
  // 5 rows when 2 are wanted. Once both are equal the test must succeed, as the deviate is below
  // 1, so nrow >= nsamp yields exactly nsamp rows. The scan stops early, so the number of deviates
  // used varies.
  for (int i = 0; i < nrow && static_cast<int>(v.size()) < nsamp; ++i)
    if (static_cast<double>(nrow - i) * unif() < static_cast<double>(nsamp - static_cast<int>(v.size()))) v.push_back(i);
  return v;
}
void copy_row(const double *pop, int nvar, int from, double *samp, int to) {
  std::copy(pop + static_cast<long>(from) * nvar, pop + static_cast<long>(from + 1) * nvar, samp + static_cast<long>(to) * nvar);
}
}  // namespace

void sample(const char *function, int nrow, int nvar, const double *pop, int nsamp, double *samp) {
  imslx::begin(Half::Stat);
  if (nsamp < 1 || nvar < 1 || nrow < nsamp)
    return (void)fail(function, "The sample must hold at least one row and no more rows than the population.");
  const std::vector<int> rows = select(nrow, nsamp);
  for (int k = 0; k < nsamp; ++k) copy_row(pop, nvar, rows[k], samp, k);
}

void sample_part(const char *function, bool first, int nrow, int nvar, const double *pop, int nsamp, int *index,
                 int *npop, double *samp) {
  imslx::begin(Half::Stat);
  if (nsamp < 1 || nvar < 1 || nrow < 0) return (void)fail(function, "The sample must hold at least one row.");
  if (first) {
    if (nrow < nsamp) return (void)fail(function, "The first part of the population must hold at least the sample.");
    const std::vector<int> rows = select(nrow, nsamp);
    for (int k = 0; k < nsamp; ++k) copy_row(pop, nvar, rows[k], samp, k), index[k] = rows[k] + 1;
    *npop = nrow;
    return;
  }
  // A further call relies on samp, index and *npop being as the previous call left them.
  if (*npop < nsamp) return (void)fail(function, "The population seen so far is smaller than the sample; start with a first call.");
  if (static_cast<long>(*npop) + nrow > 2147483647L) return (void)fail(function, "The population is too large.");
  for (int i = 0; i < nrow; ++i) {
    // t is the row's number, from 1, in the whole population, and it enters the sample with
    // probability nsamp / t by replacing slot j. With 10 rows seen, nsamp = 3 and a deviate of
    // 0.2, t = 11 and j = 2, so slot 2 now holds row 11. The sample therefore no longer stays in
    // population order.
    const long t = static_cast<long>(*npop) + i + 1;
    const long j = static_cast<long>(unif() * static_cast<double>(t));
    if (j < nsamp) copy_row(pop, nvar, i, samp, static_cast<int>(j)), index[j] = static_cast<int>(t);
  }
  *npop += nrow;
}

void orthogonal(const char *function, int n, const double *eigenvalues, const double *a, double *out) {
  imslx::begin(Half::Stat);
  if (n < 1) return (void)fail(function, "The order of the matrix must be positive.");
  const size_t N = static_cast<size_t>(n);
  // Gram-Schmidt (twice, for orthogonality to rounding) on the columns of a
  // normal matrix gives Q of the QR factorisation with R's diagonal
  // positive, which is Haar distributed.
  std::vector<double> q(N * N);
  for (double &v : q) v = gsl_ran_gaussian_ziggurat(imslx::random::rng(), 1);
  for (size_t j = 0; j < N; ++j) {
    for (int pass = 0; pass < 2; ++pass)
      for (size_t k = 0; k < j; ++k) {
        // The projection is recomputed from the column as already reduced, not from its original
        // values, which limits the build-up of rounding.
        double d = 0;
        for (size_t i = 0; i < N; ++i) d += q[i * N + k] * q[i * N + j];
        for (size_t i = 0; i < N; ++i) q[i * N + j] -= d * q[i * N + k];
      }
    double s = 0;
    for (size_t i = 0; i < N; ++i) s += q[i * N + j] * q[i * N + j];
    s = std::sqrt(s);
    for (size_t i = 0; i < N; ++i) q[i * N + j] /= s;
  }
  std::vector<double> m = q;
  if (eigenvalues)
    for (size_t i = 0; i < N; ++i)
      for (size_t j = 0; j < N; ++j) {
        double s = 0;
        for (size_t k = 0; k < N; ++k) s += q[i * N + k] * eigenvalues[k] * q[j * N + k];
        m[i * N + j] = s;
      }
  if (a) {
    std::vector<double> p(N * N, 0.0);
    for (size_t i = 0; i < N; ++i)
      for (size_t k = 0; k < N; ++k)
        for (size_t j = 0; j < N; ++j) p[i * N + j] += a[i * N + k] * m[k * N + j];
    m.swap(p);
  }
  // The output is written after all inputs have been read, so out may be the same array as a.
  std::copy(m.begin(), m.end(), out);
}

void from_data(const char *function, int n, int ndim, int nsamp, const double *x, int k, double *out) {
  imslx::begin(Half::Stat);
  if (n < 0 || ndim < 1 || nsamp < 1 || k < 1 || k > nsamp)
    return (void)fail(function, "The number of neighbours must lie from 1 to the number of data points.");
  const size_t D = static_cast<size_t>(ndim), S = static_cast<size_t>(nsamp);
  for (size_t i = 0; i < S * D; ++i)
    if (!std::isfinite(x[i])) return (void)fail(function, "The data must be finite.");
  // A coordinate that does not vary, or a single data point, keeps the scale 1, which avoids
  // dividing by zero below.
  std::vector<double> scale(D, 1.0);
  for (size_t d = 0; d < D; ++d) {
    double m = 0, ss = 0;
    for (size_t i = 0; i < S; ++i) m += x[i * D + d];
    m /= static_cast<double>(S);
    for (size_t i = 0; i < S; ++i) ss += (x[i * D + d] - m) * (x[i * D + d] - m);
    if (S > 1 && ss > 0) scale[d] = std::sqrt(ss / static_cast<double>(S - 1));
  }
  // The weights are uniform on 1/k plus or minus half. For k = 4 half is 0.75 and they run from
  // -0.5 to 1; for k = 1 half is 0 and the weight is 1, so the chosen point itself comes back.
  const double half = std::sqrt(3.0 * (k - 1) / (static_cast<double>(k) * k)), lo = 1.0 / k - half;
  std::vector<std::pair<double, size_t>> dist(S);
  std::vector<double> mean(D);
  for (int r = 0; r < n; ++r) {
    const size_t c = std::min(S - 1, static_cast<size_t>(unif() * static_cast<double>(S)));
    for (size_t i = 0; i < S; ++i) {
      double s = 0;
      for (size_t d = 0; d < D; ++d) {
        const double e = (x[i * D + d] - x[c * D + d]) / scale[d];
        s += e * e;
      }
      // Pairs compare by distance and then by row, so ties go to the lower row number. The centre
      // has distance 0 and competes as its own neighbour.
      dist[i] = {s, i};
    }
    std::partial_sort(dist.begin(), dist.begin() + k, dist.end());
    std::fill(mean.begin(), mean.end(), 0.0);
    for (int j = 0; j < k; ++j)
      for (size_t d = 0; d < D; ++d) mean[d] += x[dist[j].second * D + d] / k;
    double *o = out + static_cast<size_t>(r) * D;
    std::copy(mean.begin(), mean.end(), o);
    for (int j = 0; j < k; ++j) {
      // One weight serves all coordinates of a neighbour, which preserves the relation between the
      // coordinates.
      const double u = lo + 2 * half * unif();
      for (size_t d = 0; d < D; ++d) o[d] += u * (x[dist[j].second * D + d] - mean[d]);
    }
  }
}

void arma(const char *function, const Arma &m, double *w) {
  imslx::begin(Half::Stat);
  if (m.n < 0 || m.p < 0 || m.q < 0) return (void)fail(function, "The length and the orders must not be negative.");
  for (int i = 0; i < m.p; ++i)
    if (m.ar_lags && m.ar_lags[i] < 1) return (void)fail(function, "The AR lags must be positive.");
  for (int j = 0; j < m.q; ++j)
    if (m.ma_lags && m.ma_lags[j] < 1) return (void)fail(function, "The MA lags must be positive.");
  if (!(m.var >= 0) || !std::isfinite(m.var)) return (void)fail(function, "The innovation variance must not be negative.");
  if (!m.accept && !roots_outside(m.p, m.phi, m.ar_lags))
    return (void)fail(function, "The AR part is not stationary: a root of its polynomial lies on or inside the unit circle.");
  if (!m.accept && !roots_outside(m.q, m.theta, m.ma_lags))
    return (void)fail(function, "The MA part is not invertible: a root of its polynomial lies on or inside the unit circle.");
  const int pm = max_lag(m.p, m.ar_lags), qm = max_lag(m.q, m.ma_lags);
  // The first qm entries are innovations from before the series, so the one for time t sits at t +
  // qm and the MA terms at t = 0 have values to read.
  std::vector<double> a(static_cast<size_t>(m.n) + qm);
  if (m.input_noise) std::copy(m.input_noise, m.input_noise + a.size(), a.begin());
  else
    for (double &e : a) e = std::sqrt(m.var) * gsl_ran_gaussian_ziggurat(imslx::random::rng(), 1);
  double mean = m.constant, phis = 0;
  for (int i = 0; i < m.p; ++i) phis += m.phi[i];
  // The process mean is constant / (1 - sum of phi): 2 / (1 - 0.5) = 4. When the sum is exactly 1
  // there is no such mean, and the constant stands in as the starting value.
  if (phis != 1) mean = m.constant / (1 - phis);
  std::vector<double> s(static_cast<size_t>(pm) + m.n);
  for (int i = 0; i < pm; ++i) s[i] = m.w_init ? m.w_init[i] : mean;
  for (int t = 0; t < m.n; ++t) {
    double v = m.constant + a[static_cast<size_t>(t) + qm];
    for (int i = 0; i < m.p; ++i) v += m.phi[i] * s[static_cast<size_t>(t + pm - (m.ar_lags ? m.ar_lags[i] : i + 1))];
    for (int j = 0; j < m.q; ++j) v -= m.theta[j] * a[static_cast<size_t>(t + qm - (m.ma_lags ? m.ma_lags[j] : j + 1))];
    s[static_cast<size_t>(t) + pm] = v;
    w[t] = v;
  }
  // This has the length and layout of input_noise, so passing it back with the same model and
  // starting values reproduces the series.
  if (m.output_noise) std::copy(a.begin(), a.end(), m.output_noise);
}

}  // namespace imslx::randproc

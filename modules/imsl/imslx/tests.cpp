// Hypothesis tests of the statistics half (see tests.h).
#include "tests.h"

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using imslx::Half;

namespace imslx::tests {

namespace {

// The tests here share one pattern: clear the error state with begin, check the arguments, reduce
// the sample to a statistic, and turn that into a p-value with a GSL tail function. The results
// asked for go through pointers, many of them optional, where a null one is skipped. A failed
// check goes through refuse, whose NaN becomes the answer of the test. Rank tests share
// average_ranks, and the two normality tests at the end share normal_sample. Most tests skip NaN
// observations, but the one- and two-sample normal tests refuse them.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returning NaN lets a caller report and leave in one statement. The void signed-rank test casts
// that value away, and its result array then stays unwritten.
double refuse(const char *function, const char *text) {
  imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function, "%s", text);
  return kNaN;
}

// The distribution function at x; false when it failed (NaN) or answered
// outside [0, 1] (reported).
bool cdf_at(const char *function, ChiSquaredFit &t, double x, double *f) {
  *f = t.cdf(x, t.context);
  // A NaN ends the computation without a report from here; only a value outside [0, 1] is reported
  // below.
  if (std::isnan(*f)) return false;
  if (*f < 0 || *f > 1) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function,
                  "The distribution function answered %g at %g; its values must lie in [0, 1].", *f, x);
    return false;
  }
  return true;
}

// The point where the cdf reaches p, by bisection from a bracket grown
// outward from [lo, hi].
bool quantile(const char *function, ChiSquaredFit &t, double p, double lo, double hi, double *q) {
  double flo, fhi;
  // The minimum of 1 lets the bracket grow even when all the counted values coincide and hi - lo
  // is 0.
  double width = std::max(hi - lo, 1.0);
  // Each pass moves only the end that fails to enclose p, then doubles the step. With lo = 0 and
  // hi = 1, a low end that must move goes to -1, -3, -7 and so on. The loop leaves with cdf(lo) <
  // p <= cdf(hi), which the bisection depends on.
  for (int k = 0;; ++k) {
    if (!cdf_at(function, t, lo, &flo) || !cdf_at(function, t, hi, &fhi)) return false;
    if (flo < p && fhi >= p) break;
    // With bounds given, the bracket is already the whole range and must not grow, so a p outside
    // it fails at once. Otherwise growth stops after 200 doublings, which ends the loop for a
    // function that never reaches p.
    if (k == 200 || t.bounded) {
      refuse(function, "The distribution function does not reach a cell probability; give the cutpoints.");
      return false;
    }
    if (flo >= p) lo -= width;
    if (fhi < p) hi += width;
    width *= 2;
  }
  // Bisection keeps cdf(lo) < p <= cdf(hi), so the answer hi is a point where the function has
  // reached p, even across a jump. The tolerance is relative to the ends' size; the cap of 200
  // halvings ends the search when the quantile is at or near 0, where that tolerance shrinks along
  // with the bracket.
  for (int k = 0; k < 200 && hi - lo > 4 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(lo), std::fabs(hi)); ++k) {
    const double mid = 0.5 * (lo + hi);
    double fm;
    if (!cdf_at(function, t, mid, &fm)) return false;
    (fm >= p ? hi : lo) = mid;
  }
  *q = hi;
  return true;
}

}  // namespace

// Pearson's goodness-of-fit test against the caller's distribution function. The ncat - 1
// cutpoints, given or found by quantile, split the line into ncat cells, the outer two unbounded.
// Observed and expected counts are compared per cell, and the caller's arrays are filled only once
// every check has passed.
double chi_squared_fit(const char *function, ChiSquaredFit &t) {
  imslx::begin(Half::Stat);
  if (t.n < 1) return refuse(function, "The number of observations must be positive.");
  if (t.ncat < 2) return refuse(function, "The number of categories must be at least 2.");
  if (!(t.estimated >= 0) || t.ncat - 1 - t.estimated < 1)
    return refuse(function, "The degrees of freedom, categories - 1 - parameters estimated, must be at least 1.");
  const int nc = t.ncat - 1;
  std::vector<double> cut(nc);
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, total = 0;
  for (int i = 0; i < t.n; ++i) {
    const double f = t.frequencies ? t.frequencies[i] : 1.0;
    // The negated comparison also catches a NaN frequency, which would pass a plain f < 0 test.
    if (!(f >= 0) || f != std::floor(f)) return refuse(function, "The frequencies must be whole numbers, not negative.");
    // These rows must add nothing to total, because the counting loop below gives them no weight
    // either; observed and expected counts then have the same sum. They also stay out of lo and
    // hi, the starting bracket for the quantiles.
    if (std::isnan(t.x[i]) || f == 0) continue;
    lo = std::min(lo, t.x[i]);
    hi = std::max(hi, t.x[i]);
    total += f;
  }
  if (total == 0) return refuse(function, "No observation is counted.");
  if (t.bounded && (!(t.lower < t.upper) || !std::isfinite(t.upper - t.lower)))
    return refuse(function, "The lower bound must be below the upper bound.");
  if (!t.equal) {
    for (int k = 0; k < nc; ++k) cut[k] = t.cutpoints[k];
  } else {
    // Cutpoint k is the quantile at (k + 1) / ncat, so four cells are cut at 0.25, 0.5 and 0.75.
    // The search starts from the bounds if there are any, otherwise from the range of the data.
    for (int k = 0; k < nc; ++k)
      if (!quantile(function, t, static_cast<double>(k + 1) / t.ncat, t.bounded ? t.lower : lo,
                    t.bounded ? t.upper : hi, &cut[k]))
        return kNaN;
  }
  // This covers computed cutpoints as well as given ones: where the distribution function jumps,
  // two quantiles can fall on the same point and leave an empty cell between them.
  for (int k = 0; k < nc; ++k)
    if (!std::isfinite(cut[k]) || (k > 0 && !(cut[k] > cut[k - 1])))
      return refuse(function, "The cutpoints must be finite and increasing.");
  std::vector<double> count(t.ncat, 0.0), expect(t.ncat), chi(t.ncat);
  for (int i = 0; i < t.n; ++i) {
    if (std::isnan(t.x[i])) continue;
    // A value equal to a cutpoint belongs to the cell below it. This matches the expected counts,
    // since the distribution function at a cutpoint includes the point itself.
    int k = 0;
    while (k < nc && t.x[i] > cut[k]) ++k;
    count[k] += t.frequencies ? t.frequencies[i] : 1.0;
  }
  double prev = 0, stat = 0;
  for (int k = 0; k < t.ncat; ++k) {
    // The last cell has no upper cutpoint, so its f stays 1 and it takes all the probability that
    // remains. The expected counts therefore add up to total.
    double f = 1;
    if (k < nc && !cdf_at(function, t, cut[k], &f)) return kNaN;
    if (f < prev) return refuse(function, "The distribution function decreases between two cutpoints.");
    expect[k] = total * (f - prev);
    prev = f;
    // The count is a divisor on the next line, so a cell without probability has to be refused
    // first.
    if (!(expect[k] > 0)) return refuse(function, "A cell has expected count 0; choose other cutpoints.");
    chi[k] = (count[k] - expect[k]) * (count[k] - expect[k]) / expect[k];
    stat += chi[k];
  }
  // One degree of freedom is lost to the fixed total and one to each estimated parameter: 10
  // categories with 2 estimated give 7. The check at the top keeps this at least 1.
  const double df = nc - t.estimated, p = gsl_cdf_chisq_Q(stat, df);
  for (int k = 0; k < t.ncat; ++k) {
    if (t.counts) t.counts[k] = count[k];
    if (t.expected) t.expected[k] = expect[k];
    if (t.cell_chi2) t.cell_chi2[k] = chi[k];
  }
  if (t.used_cutpoints)
    for (int k = 0; k < nc; ++k) t.used_cutpoints[k] = cut[k];
  if (t.chi2) *t.chi2 = stat;
  if (t.df) *t.df = df;
  return p;
}

}  // namespace imslx::tests

namespace imslx::tests {

// One-sided test that counts the observations above q. If q is the percentile of the given
// percentage, each one lies above it with probability 1 - percentage, and the p-value is the
// chance of at least as many as were seen. Values equal to q are counted apart and take no part in
// the test.
double sign_test(const char *function, int n, const double *x, double q, double percentage, int *n_positive,
                 int *n_zero) {
  imslx::begin(Half::Stat);
  if (n < 1) return refuse(function, "The number of observations must be positive.");
  if (!(percentage > 0 && percentage < 1)) return refuse(function, "The percentage must lie strictly between 0 and 1.");
  int pos = 0, zero = 0, used = 0;
  for (int i = 0; i < n; ++i) {
    if (std::isnan(x[i])) continue;
    if (x[i] == q) {
      ++zero;
      continue;
    }
    ++used;
    if (x[i] > q) ++pos;
  }
  // Both counts are stored before the next check, so the caller receives them even when no
  // observation is left to test.
  if (n_positive) *n_positive = pos;
  if (n_zero) *n_zero = zero;
  if (used == 0) return refuse(function, "Every observation equals the percentile or is missing.");
  // GSL's Q is the probability of strictly more than its first argument, hence pos - 1. That would
  // wrap around as unsigned for pos = 0, where the answer is 1 anyway. With 8 of 10 above the
  // median, the result is (45 + 10 + 1) / 1024, about 0.055.
  return pos == 0 ? 1.0 : gsl_cdf_binomial_Q(static_cast<unsigned>(pos - 1), 1 - percentage, static_cast<unsigned>(used));
}

namespace {
// Average ranks (1-based) of v with values within fuzz of their sorted
// neighbour chained into ties; adds sum(t^3 - t) over tie groups to *ties.
std::vector<double> average_ranks(const std::vector<double> &v, double fuzz, double *ties) {
  const size_t n = v.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Sorting indices instead of values leaves v in place, so each rank can be written back at the
  // position of its observation. The rank-sum test relies on this to tell its samples apart.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
  std::vector<double> r(n);
  for (size_t i = 0; i < n;) {
    // Each value is compared with its neighbour, not with the start of the group, so a tie can
    // span more than fuzz: with fuzz 0.1, the values 1.0, 1.08 and 1.16 form one group.
    size_t j = i + 1;
    while (j < n && v[order[j]] - v[order[j - 1]] <= fuzz) ++j;
    // Positions i to j - 1 hold the ranks i + 1 to j, whose mean is this. For 1, 2, 2, 5 the pair
    // has i = 1 and j = 3, so both get 2.5, and the group adds 8 - 2 = 6 to ties.
    const double avg = 0.5 * static_cast<double>(i + 1 + j);
    for (size_t k = i; k < j; ++k) r[order[k]] = avg;
    const double t = static_cast<double>(j - i);
    *ties += t * t * t - t;
    i = j;
  }
  return r;
}
}  // namespace

// Both samples are ranked together, and the rank sum of x is compared with its normal
// approximation, giving a two-sided p-value. The array stat, when given, receives the rank sum,
// the U statistic, z and p.
double wilcoxon_rank_sum(const char *function, int nx, const double *x, int ny, const double *y, double fuzz,
                         double *stat) {
  imslx::begin(Half::Stat);
  if (nx < 1 || ny < 1) return refuse(function, "Both samples must hold at least one observation.");
  if (!(fuzz >= 0)) return refuse(function, "The fuzz must not be negative.");
  // The x values go in first, so the first n1 ranks are those of x; the sum below depends on that
  // order.
  std::vector<double> all;
  int n1 = 0, n2 = 0;
  for (int i = 0; i < nx; ++i)
    if (!std::isnan(x[i])) all.push_back(x[i]), ++n1;
  for (int i = 0; i < ny; ++i)
    if (!std::isnan(y[i])) all.push_back(y[i]), ++n2;
  if (n1 == 0 || n2 == 0) return refuse(function, "A sample holds only missing values.");
  double ties = 0;
  const std::vector<double> r = average_ranks(all, fuzz, &ties);
  double w = 0;
  for (int i = 0; i < n1; ++i) w += r[i];
  const double a = n1, b = n2, nn = a + b;
  // Subtracting the smallest possible rank sum leaves U, which runs from 0 to a * b and has mean a
  // * b / 2 when the samples do not differ.
  const double u = w - a * (a + 1) / 2, mu = a * b / 2;
  // Ties reduce the variance. If all values are tied, ties is N^3 - N and the bracket becomes 0;
  // the test below then leaves z = 0 and p = 1 instead of dividing by 0.
  const double var = a * b / 12 * ((nn + 1) - ties / (nn * (nn - 1)));
  double z = 0, p = 1;
  if (var > 0) {
    const double d = u - mu;
    // The continuity correction moves U half a unit towards its mean. For x = {1, 2} and y = {3,
    // 4}, U = 0, mu = 2 and var = 5/3, so z = -1.5 / 1.291 = -1.16 and p is about 0.245.
    z = (d - (d > 0 ? 0.5 : d < 0 ? -0.5 : 0)) / std::sqrt(var);
    if (std::fabs(d) < 0.5) z = 0;
    p = std::min(1.0, 2 * gsl_cdf_ugaussian_Q(std::fabs(z)));
  }
  if (stat) {
    stat[0] = w;
    stat[1] = u;
    stat[2] = z;
    stat[3] = p;
  }
  return p;
}

// Ranks the absolute values and sums the ranks of positive and of negative observations
// separately. result receives the positive sum and the two-sided p-value; stat, when given,
// receives both sums, z and p.
void wilcoxon_sign_rank(const char *function, int n, const double *x, double fuzz, double *result, double *stat) {
  imslx::begin(Half::Stat);
  if (n < 1) return static_cast<void>(refuse(function, "The number of observations must be positive."));
  if (!(fuzz >= 0)) return static_cast<void>(refuse(function, "The fuzz must not be negative."));
  std::vector<double> mag, sign;
  // Here fuzz only decides which values count as zero and are dropped. The ranking below uses a
  // fuzz of 0, so only equal magnitudes tie.
  for (int i = 0; i < n; ++i)
    if (!std::isnan(x[i]) && std::fabs(x[i]) > fuzz) mag.push_back(std::fabs(x[i])), sign.push_back(x[i] > 0);
  if (mag.empty()) return static_cast<void>(refuse(function, "Every observation is zero or missing."));
  double ties = 0;
  const std::vector<double> r = average_ranks(mag, 0.0, &ties);
  double wp = 0, wm = 0;
  for (size_t i = 0; i < r.size(); ++i) (sign[i] > 0 ? wp : wm) += r[i];
  const double m = static_cast<double>(mag.size());
  // These are the mean and the tie-corrected variance of the positive rank sum when signs are
  // random; no continuity correction is made. For {1, -2, 3}, wp = 4, mu = 3 and var = 3.5, so z =
  // 0.53 and p is about 0.59.
  const double mu = m * (m + 1) / 4, var = m * (m + 1) * (2 * m + 1) / 24 - ties / 48;
  const double z = var > 0 ? (wp - mu) / std::sqrt(var) : 0.0;
  const double p = var > 0 ? std::min(1.0, 2 * gsl_cdf_ugaussian_Q(std::fabs(z))) : 1.0;
  result[0] = wp;
  result[1] = p;
  if (stat) stat[0] = wp, stat[1] = wm, stat[2] = z, stat[3] = p;
}

}  // namespace imslx::tests

namespace imslx::tests {

// Returns the sample mean and fills whichever of the t test, variance test and intervals were
// asked for. Confidence levels and var0 are checked even when the results using them are not
// wanted, so they must hold valid values.
double normal_one_sample(const char *function, int n, const double *x, OneSample &o) {
  imslx::begin(Half::Stat);
  if (n < 2) return refuse(function, "At least two observations are needed.");
  if (!(o.conf_mean > 0 && o.conf_mean < 1) || !(o.conf_var > 0 && o.conf_var < 1))
    return refuse(function, "A confidence level must lie strictly between 0 and 1.");
  if (!(o.var0 > 0)) return refuse(function, "The hypothesized variance must be positive.");
  double mean = 0;
  for (int i = 0; i < n; ++i) mean += x[i];
  mean /= n;
  double ss = 0;
  for (int i = 0; i < n; ++i) ss += (x[i] - mean) * (x[i] - mean);
  // A NaN or infinite observation carries into these sums, so this check stands for one on each
  // value.
  if (!std::isfinite(mean) || !std::isfinite(ss)) return refuse(function, "The observations must be finite.");
  const double df = n - 1, var = ss / df, sd = std::sqrt(var), se = sd / std::sqrt(static_cast<double>(n));
  if (o.std_dev) *o.std_dev = sd;
  if (o.t_test) {
    // With no spread there is nothing to divide by: t is 0 if the mean equals mean0, otherwise
    // infinite with the sign of the difference.
    const double t = se > 0 ? (mean - o.mean0) / se : (mean == o.mean0 ? 0 : std::copysign(INFINITY, mean - o.mean0));
    o.t_test[0] = df;
    o.t_test[1] = t;
    o.t_test[2] = std::isnan(t) ? kNaN : 2 * gsl_cdf_tdist_Q(std::fabs(t), df);
  }
  if (o.ci_mean) {
    const double h = gsl_cdf_tdist_Qinv((1 - o.conf_mean) / 2, df) * se;
    o.ci_mean[0] = mean - h;
    o.ci_mean[1] = mean + h;
  }
  if (o.chi_test) {
    const double c = ss / o.var0;
    o.chi_test[0] = df;
    o.chi_test[1] = c;
    // Twice the smaller tail makes the test two-sided; the cap is needed because both tails can
    // exceed one half near the median.
    o.chi_test[2] = std::min(1.0, 2 * std::min(gsl_cdf_chisq_P(c, df), gsl_cdf_chisq_Q(c, df)));
  }
  if (o.ci_var) {
    // The larger quantile gives the lower limit because it is the divisor. With ss = 100, df = 10
    // and 95% confidence, the quantiles 20.48 and 3.25 give about 4.9 to 30.8.
    const double a = (1 - o.conf_var) / 2;
    o.ci_var[0] = ss / gsl_cdf_chisq_Qinv(a, df);
    o.ci_var[1] = ss / gsl_cdf_chisq_Pinv(a, df);
  }
  return mean;
}

}  // namespace imslx::tests

namespace imslx::tests {

// Tests whether rows and columns are independent and returns Pearson's p-value; the
// likelihood-ratio test is an optional extra. The table is stored by rows, as are the per-cell
// outputs, and totals receives the nrow row sums followed by the ncol column sums.
double contingency_table(const char *function, int nrow, int ncol, const double *table, Contingency &c) {
  imslx::begin(Half::Stat);
  if (nrow < 2 || ncol < 2) return refuse(function, "The table must have at least two rows and two columns.");
  const size_t cells = static_cast<size_t>(nrow) * ncol;
  std::vector<double> row(nrow, 0.0), col(ncol, 0.0);
  double total = 0;
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) {
      const double v = table[static_cast<size_t>(i) * ncol + j];
      if (!(v >= 0) || !std::isfinite(v)) return refuse(function, "The counts must be finite and not negative.");
      row[i] += v;
      col[j] += v;
      total += v;
    }
  // With no empty row or column, each expected count has a positive numerator, and total is
  // positive too.
  for (double t : row)
    if (t == 0) return refuse(function, "A row of the table is empty; its expected counts would be 0.");
  for (double t : col)
    if (t == 0) return refuse(function, "A column of the table is empty; its expected counts would be 0.");
  std::vector<double> e(cells), part(cells), res(cells);
  double x2 = 0, g2 = 0;
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) {
      const size_t k = static_cast<size_t>(i) * ncol + j;
      const double o = table[k];
      // For the table 10, 20 / 30, 40 the first cell expects 30 * 40 / 100 = 12 and contributes 4
      // / 12 = 0.33 to x2.
      e[k] = row[i] * col[j] / total;
      part[k] = (o - e[k]) * (o - e[k]) / e[k];
      res[k] = (o - e[k]) / std::sqrt(e[k]);
      x2 += part[k];
      // An empty cell contributes nothing, the limit of o * log(o) as o goes to 0; evaluating it
      // would give 0 times minus infinity, a NaN.
      if (o > 0) g2 += 2 * o * std::log(o / e[k]);
    }
  const double df = static_cast<double>(nrow - 1) * (ncol - 1);
  const double p = gsl_cdf_chisq_Q(x2, df);
  if (c.pearson) c.pearson[0] = df, c.pearson[1] = x2, c.pearson[2] = p;
  if (c.likelihood) c.likelihood[0] = df, c.likelihood[1] = g2, c.likelihood[2] = gsl_cdf_chisq_Q(g2, df);
  if (c.expected) std::copy(e.begin(), e.end(), c.expected);
  if (c.cell_chi2) std::copy(part.begin(), part.end(), c.cell_chi2);
  if (c.residuals) std::copy(res.begin(), res.end(), c.residuals);
  if (c.totals) {
    std::copy(row.begin(), row.end(), c.totals);
    std::copy(col.begin(), col.end(), c.totals + nrow);
  }
  return p;
}

}  // namespace imslx::tests

namespace imslx::tests {

namespace {
// Horner's rule with the constant term first: c[0] + c[1] * x + c[2] * x^2 and so on.
double poly(const double *c, int nc, double x) {
  double r = 0;
  for (int k = nc - 1; k >= 0; --k) r = r * x + c[k];
  return r;
}
}  // namespace

// W compares a weighted sum of the sorted sample's spreads with its sum of squares, and a small W
// speaks against normality. The weights follow Royston's approximation, and so does the
// transformation of W to a normal variable, with separate formulas for 3, 4 to 11, and more
// observations.
double shapiro_wilk(const char *function, int n_in, const double *xin, double *w_out) {
  imslx::begin(Half::Stat);
  std::vector<double> x;
  for (int i = 0; i < n_in; ++i)
    if (!std::isnan(xin[i])) x.push_back(xin[i]);
  const int n = static_cast<int>(x.size());
  if (n < 3 || n > 5000) return refuse(function, "The Shapiro-Wilk test needs 3 to 5000 observations.");
  std::sort(x.begin(), x.end());
  double mean = 0;
  for (double v : x) mean += v;
  mean /= n;
  double ss = 0;
  for (double v : x) ss += (v - mean) * (v - mean);
  if (!(ss > 0) || !std::isfinite(ss)) return refuse(function, "The observations must be finite and not all equal.");
  const int half = n / 2;
  std::vector<double> a(half);  // the coefficients of the largest values, descending
  if (n == 3) {
    a[0] = std::sqrt(0.5);
  } else {
    static const double c1[] = {0, 0.221157, -0.147981, -2.071190, 4.434685, -2.706056};
    static const double c2[] = {0, 0.042981, -0.293762, -1.752461, 5.682633, -3.582633};
    std::vector<double> m(half);
    double summ2 = 0;
    for (int i = 0; i < half; ++i) {
      // Approximate expected normal order statistics. They are symmetric about 0, so the upper
      // half is enough: summ2 is doubled afterwards, and the middle value of an odd sample would
      // score 0.
      m[i] = gsl_cdf_ugaussian_Pinv((n - i - 0.375) / (n + 0.25));  // the i-th largest
      summ2 += m[i] * m[i];
    }
    summ2 *= 2;
    const double ssumm2 = std::sqrt(summ2), rsn = 1 / std::sqrt(static_cast<double>(n));
    const double a1 = poly(c1, 6, rsn) + m[0] / ssumm2;
    int first;
    double fac;
    // The outermost one or two weights come from polynomials in 1 / sqrt(n), and the rest are
    // scores divided by fac. This fac makes the squares of all the weights, both halves together,
    // sum to 1.
    if (n > 5) {
      const double a2 = poly(c2, 6, rsn) + m[1] / ssumm2;
      fac = std::sqrt((summ2 - 2 * m[0] * m[0] - 2 * m[1] * m[1]) / (1 - 2 * a1 * a1 - 2 * a2 * a2));
      a[1] = a2;
      first = 2;
    } else {
      fac = std::sqrt((summ2 - 2 * m[0] * m[0]) / (1 - 2 * a1 * a1));
      first = 1;
    }
    a[0] = a1;
    for (int i = first; i < half; ++i) a[i] = m[i] / fac;
  }
  double num = 0;
  // Each weight applies to the gap between a large value and its mirror image among the small
  // ones, which is why x must be sorted.
  for (int i = 0; i < half; ++i) num += a[i] * (x[n - 1 - i] - x[i]);
  // Rounding could push W just above 1, where the arcsine and log1p(-w) below would give NaN.
  const double w = std::min(1.0, num * num / ss);
  if (w_out) *w_out = w;
  if (n == 3) {
    // The p-value has a closed form for three observations: W = 0.75 gives 0, and W = 1 gives 6 /
    // pi * (pi / 2 - pi / 3) = 1.
    const double p = 6 / M_PI * (std::asin(std::sqrt(w)) - std::asin(std::sqrt(0.75)));
    return std::max(0.0, std::min(1.0, p));
  }
  double y, mu, sigma;
  if (n <= 11) {
    static const double g[] = {-2.273, 0.459};
    static const double c3[] = {0.5440, -0.39978, 0.025054, -6.714e-4};
    static const double c4[] = {1.3822, -0.77857, 0.062767, -0.0020322};
    const double gamma = poly(g, 2, n);
    // The logarithm on the next line needs a positive argument, so this case has to leave first.
    if (std::log1p(-w) >= gamma) return 0.0;  // W far below its range
    y = -std::log(gamma - std::log1p(-w));
    mu = poly(c3, 4, n);
    sigma = std::exp(poly(c4, 4, n));
  } else {
    static const double c5[] = {-1.5861, -0.31082, -0.083751, 0.0038915};
    static const double c6[] = {-0.4803, -0.082676, 0.0030302};
    const double ln = std::log(static_cast<double>(n));
    y = std::log1p(-w);
    mu = poly(c5, 4, ln);
    sigma = std::exp(poly(c6, 3, ln));
  }
  return gsl_cdf_ugaussian_Q((y - mu) / sigma);
}

}  // namespace imslx::tests

namespace imslx::tests {

// Returns the difference of the means and fills the results asked for: pooled and Welch t tests
// and intervals, a test and interval for the common variance, and the same for the ratio of
// variances.
double normal_two_sample(const char *function, int n1, const double *x, int n2, const double *y, TwoSample &o) {
  imslx::begin(Half::Stat);
  if (n1 < 2 || n2 < 2) return refuse(function, "Each sample needs at least two observations.");
  if (!(o.conf_mean > 0 && o.conf_mean < 1) || !(o.conf_var > 0 && o.conf_var < 1))
    return refuse(function, "A confidence level must lie strictly between 0 and 1.");
  if (!(o.var0 > 0)) return refuse(function, "The hypothesized variance must be positive.");
  auto moments = [](int n, const double *v, double *mean, double *ss) {
    double m = 0, s = 0;
    for (int i = 0; i < n; ++i) m += v[i];
    m /= n;
    for (int i = 0; i < n; ++i) s += (v[i] - m) * (v[i] - m);
    *mean = m;
    *ss = s;
  };
  double m1, ss1, m2, ss2;
  moments(n1, x, &m1, &ss1);
  moments(n2, y, &m2, &ss2);
  if (!std::isfinite(ss1 + ss2)) return refuse(function, "The observations must be finite.");
  const double df1 = n1 - 1, df2 = n2 - 1, v1 = ss1 / df1, v2 = ss2 / df2, diff = m1 - m2;
  if (!(v1 > 0 && v2 > 0)) return refuse(function, "Each sample's variance must be positive.");
  const double dfp = df1 + df2, vp = (ss1 + ss2) / dfp;
  const double sep = std::sqrt(vp * (1.0 / n1 + 1.0 / n2));
  const double q1 = v1 / n1, q2 = v2 / n2, sew = std::sqrt(q1 + q2);
  // Welch's approximate degrees of freedom, usually not a whole number. Variances 4 and 9 from 4
  // and 9 observations give q1 = q2 = 1 and 4 / (1/3 + 1/8) = 8.73, against 11 when pooled.
  const double dfw = (q1 + q2) * (q1 + q2) / (q1 * q1 / df1 + q2 * q2 / df2);
  auto t_test = [&](double *g, double df, double se) {
    const double t = (diff - o.diff0) / se;
    g[0] = df, g[1] = t, g[2] = 2 * gsl_cdf_tdist_Q(std::fabs(t), df);
  };
  auto interval = [&](double *ci, double df, double se) {
    const double h = gsl_cdf_tdist_Qinv((1 - o.conf_mean) / 2, df) * se;
    ci[0] = diff - h, ci[1] = diff + h;
  };
  const double a = (1 - o.conf_var) / 2;
  if (o.means) o.means[0] = m1, o.means[1] = m2;
  if (o.std_devs) o.std_devs[0] = std::sqrt(v1), o.std_devs[1] = std::sqrt(v2);
  if (o.t_pooled) t_test(o.t_pooled, dfp, sep);
  if (o.t_welch) t_test(o.t_welch, dfw, sew);
  if (o.ci_pooled) interval(o.ci_pooled, dfp, sep);
  if (o.ci_welch) interval(o.ci_welch, dfw, sew);
  if (o.pooled_var) *o.pooled_var = vp;
  if (o.ci_var) o.ci_var[0] = dfp * vp / gsl_cdf_chisq_Qinv(a, dfp), o.ci_var[1] = dfp * vp / gsl_cdf_chisq_Pinv(a, dfp);
  if (o.chi_test) {
    const double c = dfp * vp / o.var0;
    o.chi_test[0] = dfp, o.chi_test[1] = c;
    o.chi_test[2] = std::min(1.0, 2 * std::min(gsl_cdf_chisq_P(c, dfp), gsl_cdf_chisq_Q(c, dfp)));
  }
  if (o.f_test) {
    const double f = v1 / v2;
    o.f_test[0] = df1, o.f_test[1] = df2, o.f_test[2] = f;
    o.f_test[3] = std::min(1.0, 2 * std::min(gsl_cdf_fdist_P(f, df1, df2), gsl_cdf_fdist_Q(f, df1, df2)));
  }
  if (o.ci_ratio) {
    const double f = v1 / v2;
    // Dividing by the upper F quantile gives the lower limit and dividing by the lower one gives
    // the upper limit, both with df1 and df2 in the order of v1 / v2.
    o.ci_ratio[0] = f / gsl_cdf_fdist_Qinv(a, df1, df2);
    o.ci_ratio[1] = f / gsl_cdf_fdist_Pinv(a, df1, df2);
  }
  return diff;
}

}  // namespace imslx::tests

namespace imslx::tests {

namespace {
// The values of x that are not NaN, sorted, with their mean and standard
// deviation (divisor n - 1); false (reported) with fewer than `least`
// values, a value not finite or all values equal.
bool normal_sample(const char *function, int n_in, const double *xin, int least, std::vector<double> &x,
                   double *mean, double *sd) {
  // Values are appended, so the caller must pass an empty vector. It must also ask for at least 2
  // values, because the standard deviation divides by the size less 1.
  for (int i = 0; i < n_in; ++i)
    if (!std::isnan(xin[i])) x.push_back(xin[i]);
  if (static_cast<int>(x.size()) < least) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function,
                  "The test needs at least %d observations that are not missing.", least);
    return false;
  }
  std::sort(x.begin(), x.end());
  double m = 0;
  for (double v : x) m += v;
  m /= static_cast<double>(x.size());
  double ss = 0;
  for (double v : x) ss += (v - m) * (v - m);
  if (!(ss > 0) || !std::isfinite(ss)) {
    refuse(function, "The observations must be finite and not all equal.");
    return false;
  }
  *mean = m;
  *sd = std::sqrt(ss / static_cast<double>(x.size() - 1));
  return true;
}
}  // namespace

double lilliefors(const char *function, int n_in, const double *xin, double *d_out) {
  imslx::begin(Half::Stat);
  std::vector<double> x;
  double mean, sd;
  if (!normal_sample(function, n_in, xin, 4, x, &mean, &sd)) return kNaN;
  const double n = static_cast<double>(x.size());
  double d = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double f = gsl_cdf_ugaussian_P((x[i] - mean) / sd);
    // The empirical distribution steps from i / n to (i + 1) / n at the sorted value, so the gap
    // is measured on both sides of the step. With n = 4 and f = 0.1 at the first value, the gaps
    // are 0.15 and 0.1.
    d = std::max({d, (i + 1) / n - f, f - i / n});
  }
  if (d_out) *d_out = d;
  // Dallal and Wilkinson (1986); beyond 100 observations D is rescaled to 100.
  double dd = d, nn = n;
  if (nn > 100) dd *= std::pow(nn / 100, 0.49), nn = 100;
  const double p = std::exp(-7.01256 * dd * dd * (nn + 2.78019) + 2.99587 * dd * std::sqrt(nn + 2.78019) - 0.122119 +
                            0.974598 / std::sqrt(nn) + 1.67997 / nn);
  // The fitted exponential exceeds 1 when D is small, so it is capped.
  return std::min(1.0, p);
}

double chi_squared_normality(const char *function, int n_in, const double *xin, int ncat, double *df_out,
                             double *chi2_out) {
  imslx::begin(Half::Stat);
  if (ncat < 4) return refuse(function, "The number of cells must be at least 4 (two parameters are estimated).");
  std::vector<double> x;
  double mean, sd;
  if (!normal_sample(function, n_in, xin, 2, x, &mean, &sd)) return kNaN;
  // Cell k holds the values whose normal probability lies in (k/ncat, (k+1)/ncat].
  std::vector<double> count(static_cast<size_t>(ncat), 0.0);
  for (double v : x) {
    const double f = gsl_cdf_ugaussian_P((v - mean) / sd);
    // A probability on a cell boundary belongs to the lower cell: with 5 cells, 0.4 gives ceil(2)
    // - 1 = 1. A probability that underflows to 0 gives -1, which the clamp turns into cell 0.
    int k = static_cast<int>(std::ceil(f * ncat)) - 1;
    count[static_cast<size_t>(std::clamp(k, 0, ncat - 1))] += 1;
  }
  // The cells are equally likely under the fitted normal, so a single expected count serves them
  // all.
  const double e = static_cast<double>(x.size()) / ncat;
  double chi2 = 0;
  for (double c : count) chi2 += (c - e) * (c - e) / e;
  // One degree of freedom goes to the fixed total and two to the estimated mean and standard
  // deviation, so the minimum of 4 cells leaves 1.
  const double df = ncat - 3;
  if (df_out) *df_out = df;
  if (chi2_out) *chi2_out = chi2;
  return gsl_cdf_chisq_Q(chi2, df);
}

}  // namespace imslx::tests

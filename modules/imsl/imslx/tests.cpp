// Hypothesis tests of the statistics half (see tests.h).
#include "tests.h"

#include <gsl/gsl_cdf.h>

#include <cmath>
#include <limits>
#include <vector>

using imslx::Half;

namespace imslx::tests {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

double refuse(const char *function, const char *text) {
  imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function, "%s", text);
  return kNaN;
}

// The distribution function at x; false when it failed (NaN) or answered
// outside [0, 1] (reported).
bool cdf_at(const char *function, ChiSquaredFit &t, double x, double *f) {
  *f = t.cdf(x, t.context);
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
  double width = std::max(hi - lo, 1.0);
  for (int k = 0;; ++k) {
    if (!cdf_at(function, t, lo, &flo) || !cdf_at(function, t, hi, &fhi)) return false;
    if (flo < p && fhi >= p) break;
    if (k == 200) {
      refuse(function, "The distribution function does not reach a cell probability; give the cutpoints.");
      return false;
    }
    if (flo >= p) lo -= width;
    if (fhi < p) hi += width;
    width *= 2;
  }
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
    if (!(f >= 0) || f != std::floor(f)) return refuse(function, "The frequencies must be whole numbers, not negative.");
    if (std::isnan(t.x[i]) || f == 0) continue;
    lo = std::min(lo, t.x[i]);
    hi = std::max(hi, t.x[i]);
    total += f;
  }
  if (total == 0) return refuse(function, "No observation is counted.");
  if (t.cutpoints) {
    for (int k = 0; k < nc; ++k) cut[k] = t.cutpoints[k];
  } else if (t.equal) {
    if (!(t.lower < t.upper) || !std::isfinite(t.upper - t.lower))
      return refuse(function, "The lower bound must be below the upper bound.");
    if (nc == 1) cut[0] = t.lower;
    else
      for (int k = 0; k < nc; ++k) cut[k] = t.lower + (t.upper - t.lower) * k / (nc - 1);
  } else {
    for (int k = 0; k < nc; ++k)
      if (!quantile(function, t, static_cast<double>(k + 1) / t.ncat, lo, hi, &cut[k])) return kNaN;
  }
  for (int k = 0; k < nc; ++k)
    if (!std::isfinite(cut[k]) || (k > 0 && !(cut[k] > cut[k - 1])))
      return refuse(function, "The cutpoints must be finite and increasing.");
  std::vector<double> count(t.ncat, 0.0), expect(t.ncat), chi(t.ncat);
  for (int i = 0; i < t.n; ++i) {
    if (std::isnan(t.x[i])) continue;
    int k = 0;
    while (k < nc && t.x[i] > cut[k]) ++k;
    count[k] += t.frequencies ? t.frequencies[i] : 1.0;
  }
  double prev = 0, stat = 0;
  for (int k = 0; k < t.ncat; ++k) {
    double f = 1;
    if (k < nc && !cdf_at(function, t, cut[k], &f)) return kNaN;
    if (f < prev) return refuse(function, "The distribution function decreases between two cutpoints.");
    expect[k] = total * (f - prev);
    prev = f;
    if (!(expect[k] > 0)) return refuse(function, "A cell has expected count 0; choose other cutpoints.");
    chi[k] = (count[k] - expect[k]) * (count[k] - expect[k]) / expect[k];
    stat += chi[k];
  }
  const double df = nc - t.estimated, p = gsl_cdf_chisq_Q(stat, df);
  for (int k = 0; k < t.ncat; ++k) {
    if (t.counts) t.counts[k] = count[k];
    if (t.expected) t.expected[k] = expect[k];
    if (t.cell_chi2) t.cell_chi2[k] = chi[k];
  }
  if (t.used_cutpoints)
    for (int k = 0; k < nc; ++k) t.used_cutpoints[k] = cut[k];
  if (t.summary) {
    t.summary[0] = df;
    t.summary[1] = stat;
    t.summary[2] = p;
  }
  return p;
}

}  // namespace imslx::tests

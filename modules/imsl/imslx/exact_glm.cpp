// Generalised linear models for categorical data (see exact_glm.h).
#include "exact_glm.h"

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>
#include <limits>

using imslx::Half;

namespace imslx::catglm {

namespace {

// Stands for a result that is not defined, such as the case analysis of a row left out of the fit.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

int n_vars(const Glm &g) { return g.n_class + g.n_cont; }
// Variables are numbered with the class variables first, then the continuous ones. With n_class 2,
// variable 3 is cont_cols[1]; without a column list, variable v sits in column v.
int var_col(const Glm &g, int v) {
  if (v < g.n_class) return g.class_cols ? g.class_cols[v] : v;
  return g.cont_cols ? g.cont_cols[v - g.n_class] : v;
}
int response_col(const Glm &g) { return g.y_col >= 0 ? g.y_col : n_vars(g); }
// Models from 2 on read a number of trials from the column just after the response.
bool binomial(const Glm &g) { return g.model >= 2; }

// The columns a row's fit reads.
std::vector<int> used_cols(const Glm &g) {
  std::vector<int> c;
  for (int v = 0; v < n_vars(g); ++v) c.push_back(var_col(g, v));
  c.push_back(response_col(g));
  if (binomial(g)) c.push_back(response_col(g) + 1);
  if (g.freq_col >= 0) c.push_back(g.freq_col);
  return c;
}

// Both layout and fit ask this, so the class levels come from the same rows that are fitted. The
// column numbers must have been checked first, as layout does.
bool row_used(const Glm &g, int i) {
  for (int c : used_cols(g))
    if (!std::isfinite(g.x[static_cast<size_t>(i) * g.ncol + c])) return false;
  return true;
}

double at(const Glm &g, int i, int c) { return g.x[static_cast<size_t>(i) * g.ncol + c]; }


// Inverse-link pieces of one observation: the mean, its derivative in eta,
// the variance and the log likelihood.
struct Point {
  double mu, dmu, var, ll;
};

// theta matters only to model 1 and t only to models 2 and up. The floors on var and dmu are there
// because normal_equations divides by both.
Point point(int model, double eta, double y, double t, double theta) {
  Point p{};
  if (model <= 1) {
    // exp overflows a double a little above 709; the cap keeps mu finite.
    eta = std::min(eta, 700.0);
    p.mu = std::exp(eta);
    p.dmu = p.mu;
    if (model == 0) {
      p.var = p.mu;
      p.ll = y * eta - p.mu - std::lgamma(y + 1);
    } else {
      // The variance exceeds the mean by mu^2 / theta: mu 4 and theta 2 give 4 + 8 = 12. As theta
      // grows, this approaches model 0.
      p.var = p.mu + p.mu * p.mu / theta;
      // The term in y is left out at y = 0, where a mu that underflowed to 0 would give 0 * log 0,
      // a NaN.
      p.ll = std::lgamma(y + theta) - std::lgamma(theta) - std::lgamma(y + 1) + theta * std::log(theta / (theta + p.mu)) +
             (y > 0 ? y * std::log(p.mu / (theta + p.mu)) : 0);
    }
    p.var = std::max(p.var, 1e-300);
    return p;
  }
  double F, f;
  switch (model) {
    case 2: F = 1 / (1 + std::exp(-eta)), f = F * (1 - F); break;
    case 3: F = gsl_cdf_ugaussian_P(eta), f = std::exp(-0.5 * eta * eta) / std::sqrt(2 * M_PI); break;
    case 4: {
      const double e = std::exp(std::min(eta, 700.0));
      // expm1 keeps the digits of a small probability: at e = 1e-12, 1 - exp(-e) would keep only
      // about four. The cap on eta keeps e finite, since an infinite e times exp(-e) = 0 would be
      // a NaN.
      F = -std::expm1(-e), f = e * std::exp(-e);
      break;
    }
    default: {
      const double e = std::exp(std::min(-eta, 700.0));
      F = std::exp(-e), f = e * F;
      break;
    }
  }
  // Kept off 0 and 1 so that both logarithms in the likelihood stay finite even when F rounds to
  // either end.
  const double pr = std::min(1 - 1e-15, std::max(1e-15, F));
  p.mu = t * pr;
  p.dmu = t * std::max(f, 1e-300);
  p.var = std::max(t * pr * (1 - pr), 1e-300);
  p.ll = std::lgamma(t + 1) - std::lgamma(y + 1) - std::lgamma(t - y + 1) + y * std::log(pr) + (t - y) * std::log1p(-pr);
  return p;
}

// The link function applied to a response moved slightly inwards, so that y = 0 or y = t still
// gives a finite eta. In model 2, y 0 of t 1 gives p = 0.5 / 2 = 0.25 and eta = log(1/3), about
// -1.1.
double start_eta(int model, double y, double t) {
  if (model <= 1) return std::log(y + 0.5);
  const double p = (y + 0.5) / (t + 1);
  switch (model) {
    case 2: return std::log(p / (1 - p));
    case 3: return gsl_cdf_ugaussian_Pinv(p);
    case 4: return std::log(-std::log1p(-p));
    default: return -std::log(-std::log(p));
  }
}

// Cholesky of the p x p matrix a (lower, in place); false when singular.
bool cholesky(std::vector<double> &a, int p) {
  for (int j = 0; j < p; ++j) {
    const double orig = a[static_cast<size_t>(j) * p + j];
    double d = orig;
    for (int m = 0; m < j; ++m) d -= a[static_cast<size_t>(j) * p + m] * a[static_cast<size_t>(j) * p + m];
    // The pivot is judged against its own starting diagonal, so the scale of a column does not
    // matter. A column that the earlier ones explain up to 1e-10 counts as dependent. The negated
    // test also rejects a NaN.
    if (!(d > 1e-10 * std::max(orig, 1e-300))) return false;
    d = std::sqrt(d);
    a[static_cast<size_t>(j) * p + j] = d;
    for (int i = j + 1; i < p; ++i) {
      double s = a[static_cast<size_t>(i) * p + j];
      for (int m = 0; m < j; ++m) s -= a[static_cast<size_t>(i) * p + m] * a[static_cast<size_t>(j) * p + m];
      a[static_cast<size_t>(i) * p + j] = s / d;
    }
  }
  return true;
}

// Solves in place with the factor from cholesky: forward through l, then backward through its
// transpose. It reads only the lower triangle, as cholesky leaves the entries above the diagonal
// unchanged.
void chol_solve(const std::vector<double> &l, int p, double *b) {
  for (int i = 0; i < p; ++i) {
    double s = b[i];
    for (int m = 0; m < i; ++m) s -= l[static_cast<size_t>(i) * p + m] * b[m];
    b[i] = s / l[static_cast<size_t>(i) * p + i];
  }
  for (int i = p - 1; i >= 0; --i) {
    double s = b[i];
    for (int m = i + 1; m < p; ++m) s -= l[static_cast<size_t>(m) * p + i] * b[m];
    b[i] = s / l[static_cast<size_t>(i) * p + i];
  }
}

// The rows in use, packed together: X is n by p, row-major, and rows[i] is the observation that
// packed row i came from.
struct Data {
  int n = 0, p = 0;
  std::vector<double> X, y, t, f;
  std::vector<int> rows;
};

double loglik(const Glm &g, const Data &d, const std::vector<double> &beta, double theta) {
  double ll = 0;
  for (int i = 0; i < d.n; ++i) {
    double eta = 0;
    for (int j = 0; j < d.p; ++j) eta += d.X[static_cast<size_t>(i) * d.p + j] * beta[j];
    ll += d.f[i] * point(g.model, eta, d.y[i], d.t[i], theta).ll;
  }
  return ll;
}

// The weighted cross-product X'WX and X'Wz at beta (or at the starting
// etas when first).
void normal_equations(const Glm &g, const Data &d, const std::vector<double> &beta, bool first, double theta,
                      std::vector<double> &xtx, std::vector<double> &xtz) {
  const int p = d.p;
  std::fill(xtx.begin(), xtx.end(), 0.0);
  std::fill(xtz.begin(), xtz.end(), 0.0);
  for (int i = 0; i < d.n; ++i) {
    const double *row = &d.X[static_cast<size_t>(i) * p];
    double eta = 0;
    if (first) eta = start_eta(g.model, d.y[i], d.t[i]);
    else
      for (int j = 0; j < p; ++j) eta += row[j] * beta[j];
    const Point pt = point(g.model, eta, d.y[i], d.t[i], theta);
    // w is the Fisher weight and z the linearised response. In model 0 at eta 0 with y = 3 and
    // frequency 1, mu and dmu are 1, so w = 1 and z = 0 + 2 = 2.
    const double w = d.f[i] * pt.dmu * pt.dmu / pt.var, z = eta + (d.y[i] - pt.mu) / pt.dmu;
    for (int a = 0; a < p; ++a) {
      xtz[a] += w * row[a] * z;
      for (int b = 0; b <= a; ++b) xtx[static_cast<size_t>(a) * p + b] += w * row[a] * row[b];
    }
  }
  for (int a = 0; a < p; ++a)
    for (int b = a + 1; b < p; ++b) xtx[static_cast<size_t>(a) * p + b] = xtx[static_cast<size_t>(b) * p + a];
}

bool fail(const char *function, const char *text) {
  imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, function, "%s", text);
  return false;
}

// theta maximising the likelihood at beta (golden section on log theta).
double best_theta(const Glm &g, const Data &d, const std::vector<double> &beta) {
  // The search covers theta from 1e-4 to 1e6; a likelihood still rising at either end gives an
  // answer close to that end.
  double a = std::log(1e-4), b = std::log(1e6);
  // As r * r = 1 - r, one inner point can be reused after each cut, so a step costs a single pass
  // over the data. The starting width of about 23 falls below 1e-10 after some 55 steps.
  const double r = (std::sqrt(5.0) - 1) / 2;
  double c = b - r * (b - a), e = a + r * (b - a);
  double fc = loglik(g, d, beta, std::exp(c)), fe = loglik(g, d, beta, std::exp(e));
  for (int k = 0; k < 200 && b - a > 1e-10; ++k) {
    if (fc > fe) b = e, e = c, fe = fc, c = b - r * (b - a), fc = loglik(g, d, beta, std::exp(c));
    else a = c, c = e, fc = fe, e = a + r * (b - a), fe = loglik(g, d, beta, std::exp(e));
  }
  return std::exp(0.5 * (a + b));
}

}  // namespace

// Writes exactly l.n_coef values, so l must come from layout for the same g. A class variable has
// indicators for every level but its last, and a term multiplies one factor from each of its
// variables.
void design_row(const Glm &g, const Layout &l, int i, double *row) {
  int k = 0;
  if (g.intercept) row[k++] = 1;
  for (const std::vector<int> &t : l.terms) {
    // Mixed radix over the indicator columns of the term's class variables.
    std::vector<int> radix, idx(t.size(), 0);
    for (int v : t) radix.push_back(v < g.n_class ? static_cast<int>(l.levels[v].size()) - 1 : 1);
    bool empty = false;
    for (int r : radix) empty = empty || r <= 0;
    // A class variable with fewer than two levels leaves its term without columns. layout counts 0
    // columns for the same case, and the two must agree or the row would not fit its space.
    if (empty) continue;
    for (;;) {
      double p = 1;
      for (size_t m = 0; m < t.size(); ++m) {
        const double v = at(g, i, var_col(g, t[m]));
        p *= t[m] < g.n_class ? (v == l.levels[t[m]][idx[m]] ? 1.0 : 0.0) : v;
      }
      row[k++] = p;
      // Counts up like an odometer with the first variable fastest: two variables of 3 levels give
      // the pairs (0,0), (1,0), (0,1), (1,1). The term is done when every position has wrapped.
      size_t m = 0;
      while (m < t.size() && ++idx[m] == radix[m]) idx[m++] = 0;
      if (m == t.size()) break;
    }
  }
}

// Builds the levels and terms that fit needs, so it has to run first. On failure why gets the end
// of a sentence whose subject the caller supplies.
bool layout(const Glm &g, Layout &l, std::string &why) {
  if (g.model < 0 || g.model > 5) return why = "must be a model from 0 to 5", false;
  if (g.n_obs < 1 || g.n_class < 0 || g.n_cont < 0) return why = "must give at least one observation", false;
  for (int c : used_cols(g))
    if (c < 0 || c >= g.ncol) return why = "names a column outside the data", false;
  const int nv = n_vars(g);
  l.levels.assign(static_cast<size_t>(g.n_class), {});
  for (int v = 0; v < g.n_class; ++v) {
    std::vector<double> &lv = l.levels[v];
    for (int i = 0; i < g.n_obs; ++i)
      if (row_used(g, i)) lv.push_back(at(g, i, var_col(g, v)));
    std::sort(lv.begin(), lv.end());
    // Sorted and without repeats, so the level without a column is the largest value: data 3, 1,
    // 2, 1 give levels 1, 2, 3, and 3 is the reference.
    lv.erase(std::unique(lv.begin(), lv.end()), lv.end());
    if (static_cast<int>(lv.size()) > g.max_class) return why = "has a classification variable with more values than allowed", false;
  }
  l.terms.clear();
  // A negative count means no effects were given, and each variable becomes a term of its own.
  if (g.n_effects < 0) {
    for (int v = 0; v < nv; ++v) l.terms.push_back({v});
  } else {
    // effects is a flat list, each effect a count followed by variable numbers from 1. The list 1,
    // 1, 2, 1, 2 reads as variable 0 alone, then variables 0 and 1 together.
    int at_ = 0;
    for (int e = 0; e < g.n_effects; ++e) {
      if (at_ >= g.effects_len) return why = "ends before its effects do", false;
      const int c = g.effects[at_++];
      if (c < 1 || c > nv || at_ + c > g.effects_len) return why = "gives an effect a wrong number of variables", false;
      std::vector<int> t;
      for (int m = 0; m < c; ++m) {
        const int v = g.effects[at_++] - 1;
        if (v < 0 || v >= nv || std::find(t.begin(), t.end(), v) != t.end())
          return why = "names a variable that does not exist or twice in one effect", false;
        t.push_back(v);
      }
      l.terms.push_back(t);
    }
  }
  long p = g.intercept ? 1 : 0;
  for (const auto &t : l.terms) {
    long cols = 1;
    // The floor at 0 covers a variable without levels, which happens when no row is usable; fit
    // then reports the empty data.
    for (int v : t) cols *= v < g.n_class ? std::max<long>(0, static_cast<long>(l.levels[v].size()) - 1) : 1;
    p += cols;
    if (p > 10000) return why = "makes a design of more than 10000 columns", false;
  }
  if (p < 1) return why = "makes a design without columns", false;
  l.n_coef = static_cast<int>(p);
  return true;
}

// Answers the number of observations left out for non-finite values, or -1 after a reported error.
// Lack of convergence is only a warning, and the results are still written. Each output is
// optional and skipped when its pointer is null.
int fit(const char *function, const Glm &g, const Layout &l, Fit &out) {
  imslx::begin(Half::Stat);
  Data d;
  d.p = l.n_coef;
  const int yc = response_col(g);
  int missing = 0;
  for (int i = 0; i < g.n_obs; ++i) {
    const bool use = row_used(g, i);
    if (out.obs_status) out.obs_status[i] = use ? 0 : 1;
    if (!use) {
      ++missing;
      continue;
    }
    const double y = at(g, i, yc), t = binomial(g) ? at(g, i, yc + 1) : 1, f = g.freq_col >= 0 ? at(g, i, g.freq_col) : 1;
    if (y < 0 || (binomial(g) && (t < y || t <= 0)) || f < 0)
      return fail(function, binomial(g) ? "Each response must lie from 0 to its positive number of trials, each frequency not negative."
                                        : "The counts and frequencies must not be negative."), -1;
    d.rows.push_back(i);
    d.y.push_back(y);
    d.t.push_back(t);
    d.f.push_back(f);
    d.X.resize(d.X.size() + static_cast<size_t>(d.p));
    // The address is taken after the resize, which may have moved X.
    design_row(g, l, i, &d.X[d.X.size() - static_cast<size_t>(d.p)]);
  }
  d.n = static_cast<int>(d.rows.size());
  const int p = d.p;
  if (d.n < 1) return fail(function, "No observation is left to fit."), -1;
  std::vector<double> beta(static_cast<size_t>(p), 0.0), xtx(static_cast<size_t>(p) * p), xtz(static_cast<size_t>(p)), l_fac;
  // Model 1 starts at the top of best_theta's range, where it is almost model 0.
  double theta = g.model == 1 ? 1e6 : 1;
  bool first = !g.init;
  if (g.init) std::copy(g.init, g.init + p, beta.begin());
  double ll = first ? -HUGE_VAL : loglik(g, d, beta, theta);
  int iter = 0;
  bool converged = false;
  auto singular = [&] {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, function,
                  "The design is singular: a coefficient cannot be estimated.");
    return -1;
  };
  // Fisher scoring at a fixed theta until the likelihood settles; false
  // when the design is singular.
  bool settled = false;
  auto irls = [&]() -> bool {
    settled = false;
    for (int k = 0; k < g.max_iter && !settled; ++k) {
      ++iter;
      normal_equations(g, d, beta, first, theta, xtx, xtz);
      l_fac = xtx;
      if (!cholesky(l_fac, p)) return false;
      std::vector<double> nb = xtz;
      chol_solve(l_fac, p, nb.data());
      double nll = loglik(g, d, nb, theta);
      // Step halving while the likelihood falls.
      for (int h = 0; !first && h < g.max_halvings && !(nll >= ll - 1e-12 * std::fabs(ll)); ++h) {
        // Each halving moves the new estimate halfway back to the old one: from beta 1, a step to
        // 5 becomes 3, then 2.
        for (int j = 0; j < p; ++j) nb[j] = 0.5 * (nb[j] + beta[j]);
        nll = loglik(g, d, nb, theta);
      }
      // The first pass without given coefficients cannot settle: it starts from etas taken from
      // the data, so there is no earlier likelihood to compare with.
      settled = !first && std::fabs(nll - ll) <= g.eps * (std::fabs(nll) + g.eps);
      beta = nb;
      ll = nll;
      first = false;
    }
    return true;
  };
  if (!irls()) return singular();
  converged = settled;
  if (g.model == 1) {
    // Alternate: theta at the coefficients, then the coefficients at theta.
    converged = false;
    for (int outer = 0; outer < 100 && settled; ++outer) {
      const double before = ll;
      theta = best_theta(g, d, beta);
      // Taken again at the new theta, because the step halving in irls must compare likelihoods of
      // the same theta.
      ll = loglik(g, d, beta, theta);
      if (!irls()) return singular();
      if (settled && std::fabs(ll - before) <= g.eps * (std::fabs(ll) + g.eps)) {
        converged = true;
        break;
      }
    }
  }
  if (!converged)
    imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, function,
                  "The fit did not converge in %d iterations; an estimate may be infinite.", iter);
  // The covariance of the estimates at the final coefficients.
  normal_equations(g, d, beta, false, theta, xtx, xtz);
  // The factor left by irls belongs to the coefficients before its last step, so it is made anew.
  l_fac = xtx;
  if (!cholesky(l_fac, p)) return singular();
  std::vector<double> cov(static_cast<size_t>(p) * p);
  for (int j = 0; j < p; ++j) {
    std::vector<double> e(static_cast<size_t>(p), 0.0);
    // Solving for each unit vector gives one column of the inverse.
    e[j] = 1;
    chol_solve(l_fac, p, e.data());
    for (int i = 0; i < p; ++i) cov[static_cast<size_t>(i) * p + j] = e[i];
  }
  if (out.coef_stat) {
    for (int j = 0; j < p; ++j) {
      const double se = std::sqrt(cov[static_cast<size_t>(j) * p + j]), z = beta[j] / se;
      double *r = out.coef_stat + 4 * j;
      r[0] = beta[j], r[1] = se, r[2] = z, r[3] = 2 * gsl_cdf_ugaussian_Q(std::fabs(z));
    }
    // theta takes one more row after the p coefficients, so for model 1 coef_stat needs 4 * (p +
    // 1) entries.
    if (g.model == 1) {
      // theta's standard error from the curvature of the likelihood in theta.
      const double h = 1e-4 * theta;
      // A central second difference, with ll as the middle value. A curvature of -4 gives a
      // standard error of sqrt(1/4) = 0.5; one that is not negative gives NaN, which carries on
      // into the two entries after it.
      const double c2 = (loglik(g, d, beta, theta + h) - 2 * ll + loglik(g, d, beta, theta - h)) / (h * h);
      double *r = out.coef_stat + 4 * p;
      r[0] = theta, r[1] = c2 < 0 ? std::sqrt(-1 / c2) : kNaN, r[2] = r[0] / r[1], r[3] = 2 * gsl_cdf_ugaussian_Q(std::fabs(r[2]));
    }
  }
  if (out.cov) std::copy(cov.begin(), cov.end(), out.cov);
  if (out.criterion) *out.criterion = -2 * ll;
  if (out.iterations) *out.iterations = iter;
  if (out.means) {
    double fs = 0;
    std::fill(out.means, out.means + p, 0.0);
    for (int i = 0; i < d.n; ++i) {
      fs += d.f[i];
      for (int j = 0; j < p; ++j) out.means[j] += d.f[i] * d.X[static_cast<size_t>(i) * p + j];
    }
    for (int j = 0; j < p; ++j) out.means[j] = fs > 0 ? out.means[j] / fs : kNaN;
  }
  if (out.case_analysis) {
    // Filled first, so that observations left out of the fit keep NaN in their four entries.
    std::fill(out.case_analysis, out.case_analysis + 4L * g.n_obs, kNaN);
    for (int i = 0; i < d.n; ++i) {
      const double *row = &d.X[static_cast<size_t>(i) * p];
      double eta = 0;
      for (int j = 0; j < p; ++j) eta += row[j] * beta[j];
      const Point pt = point(g.model, eta, d.y[i], d.t[i], theta);
      double q = 0;
      for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b) q += row[a] * cov[static_cast<size_t>(a) * p + b] * row[b];
      double *r = out.case_analysis + 4L * d.rows[i];
      r[0] = pt.mu, r[1] = d.y[i] - pt.mu, r[2] = (d.y[i] - pt.mu) / std::sqrt(pt.var);
      // The leverage: the observation's weight times its quadratic form in the covariance. Over
      // all rows these add up to p, apart from rounding.
      r[3] = d.f[i] * pt.dmu * pt.dmu / pt.var * q;
    }
  }
  return missing;
}

}  // namespace imslx::catglm

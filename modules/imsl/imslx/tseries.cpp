// Time series. All arithmetic is in double precision whatever the element
// type; results are rounded once when stored.
#include "tseries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <nlopt.h>

#include "multivar.h"

using imslx::Half;
using imslx::Word;

namespace {

// Marks values that do not exist: the leading values of a differenced series, the log-likelihood
// of an inadmissible GARCH point and a covariance matrix that cannot be formed.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using imslx::value_at;
// Yields no value, so a failed check can report and leave a void function in one return statement.
const auto domain = imslx::domain_error;

// ---- difference ----

template <typename T>
void difference(const char *name, int n, const T *z, int nd, const int *periods, imslx::OptionList options) {
  // Differences a double copy of the series in place, one pass for each period and repetition of
  // it, and writes to the caller only once every check has passed. The input is therefore never
  // changed by the passes themselves.
  imslx::begin(Half::Stat);
  // The string gives the arguments that follow an option: "a" is read as a pointer, "i" as an
  // integer, "r" as a real, and an empty string means a plain flag. find() answers null for an
  // option that was not given, which is how the flags are tested.
  static const imslx::OptionSpec table[] = {{IMSL_TS_RETURN_USER, "a"}, {IMSL_TS_EXCLUDE_FIRST, ""},
                                            {IMSL_TS_FIRST_TO_NAN, ""},  {IMSL_TS_ORDERS, "a"},
                                            {IMSL_TS_N_LOST, "a"}};
  // The entry count is passed by hand, here and in the other templates, so it must change together
  // with the table.
  imslx::Options o(Half::Stat, name, table, 5, options);
  if (!o.ok()) return;
  const int *orders = value_at<const int>(o.find(IMSL_TS_ORDERS));
  const bool exclude = o.find(IMSL_TS_EXCLUDE_FIRST) != nullptr;
  // The two options ask for different layouts of the same output: one shortens it to n - lost
  // values, the other keeps n values with NaN in front. The second layout is also the default.
  if (exclude && o.find(IMSL_TS_FIRST_TO_NAN)) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ILLEGAL_OPTION_VALUE, name,
                  "EXCLUDE_FIRST and FIRST_TO_NAN cannot be given together.");
    return;
  }
  if (n < 1 || nd < 0 || !z || (nd > 0 && !periods)) return domain(name, "The series must hold at least one value.");
  // Validates periods and orders before the passes below use them as index offsets. With periods
  // {1, 12} and orders {2, 1} the answer is 2 * 1 + 1 * 12 = 14, so at least 15 observations are
  // needed.
  const long lost = imslx::difference_lost(nd, periods, orders, n);
  if (lost < 0)
    return domain(name, "Each period must be positive, each order not negative, and the values lost fewer than "
                        "the observations.");
  std::vector<double> w(z, z + n);
  long start = 0;  // values before start are lost
  for (int k = 0; k < nd; ++k)
    for (int r = 0; r < (orders ? orders[k] : 1); ++r) {
      // Each pass loses a further periods[k] leading values, so start moves before the pass runs.
      // This keeps t - periods[k] at or above the previous start, where the values are still
      // valid. After the last pass start equals lost.
      start += periods[k];
      // Runs from the end backwards because w[t - periods[k]] must still hold the value from
      // before this pass. For 1, 4, 9 and period 1 it gives 9 - 4 = 5, then 4 - 1 = 3; a forward
      // run would subtract an already differenced value.
      for (long t = n - 1; t >= start; --t) w[t] -= w[t - periods[k]];
    }
  // With EXCLUDE_FIRST the array needs n - lost places and the first valid difference lands at
  // index 0; otherwise it needs n places and each value keeps its own time index.
  if (T *out = value_at<T>(o.find(IMSL_TS_RETURN_USER))) {
    if (exclude)
      for (long t = lost; t < n; ++t) out[t - lost] = static_cast<T>(w[t]);
    else
      for (long t = 0; t < n; ++t) out[t] = static_cast<T>(t < lost ? kNaN : w[t]);
  }
  if (int *nl = value_at<int>(o.find(IMSL_TS_N_LOST))) *nl = static_cast<int>(lost);
}

// ---- Box-Cox ----

template <typename T>
void box_cox(const char *name, int n, const T *z, T power, imslx::OptionList options) {
  // Applies ((z + shift)^power - 1) / power, or log(z + shift) for power 0, and with INVERSE the
  // way back. Values are checked even when no output array was given, so a call without one still
  // reports a bad value.
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_TS_RETURN_USER, "a"}, {IMSL_TS_SHIFT, "r"}, {IMSL_TS_INVERSE, ""}};
  imslx::Options o(Half::Stat, name, table, 3, options);
  if (!o.ok()) return;
  if (n < 1 || !z) return domain(name, "The series must hold at least one value.");
  const Word *ws = o.find(IMSL_TS_SHIFT);
  const double shift = ws ? ws->r : 0.0, lam = power;
  const bool inverse = o.find(IMSL_TS_INVERSE) != nullptr;
  T *out = value_at<T>(o.find(IMSL_TS_RETURN_USER));
  // Every value is checked before one is written.
  for (int i = 0; i < n; ++i) {
    const double v = z[i];
    // The forward direction takes a logarithm, so v + shift must be positive for any power. The
    // inverse takes a power of v * lam + 1, which must be positive, except for power 0, where exp
    // accepts any value. The negated comparisons also refuse a NaN.
    const bool bad = inverse ? (lam != 0 && !(v * lam + 1 > 0)) : !(v + shift > 0);
    if (bad) {
      imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                    inverse ? "Value %d (%g) is outside the range of the transformation with power %g."
                            : "Value %d plus the shift (%g) must be positive for the transformation with power %g.",
                    i, inverse ? v : v + shift, lam);
      return;
    }
  }
  if (!out) return;
  for (int i = 0; i < n; ++i) {
    const double v = z[i];
    double r;
    // The shift is added before the forward transformation, so the inverse subtracts it last. With
    // shift 0 and power 0.5, the value 4 becomes (2 - 1) / 0.5 = 2, and back (2 * 0.5 + 1)^2 = 4.
    // Using expm1 in the forward branch keeps digits that pow(...) - 1 would cancel when the power
    // is near 0.
    if (inverse)
      r = (lam == 0 ? std::exp(v) : std::pow(v * lam + 1, 1 / lam)) - shift;
    else
      r = lam == 0 ? std::log(v + shift) : std::expm1(lam * std::log(v + shift)) / lam;
    out[i] = static_cast<T>(r);
  }
}

// ---- autocorrelation ----

template <typename T>
void autocorrelation(const char *name, int n, const T *x, int lagmax, imslx::OptionList options) {
  // Computes the autocovariances first, since the autocorrelations are their ratios to lag 0 and
  // the standard errors are built from those ratios.
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_TS_RETURN_USER, "a"}, {IMSL_TS_ACV, "a"}, {IMSL_TS_X_MEAN_OUT, "a"},
                                            {IMSL_TS_X_MEAN_IN, "a"},   {IMSL_TS_SEAC, "ai"}};
  imslx::Options o(Half::Stat, name, table, 5, options);
  if (!o.ok()) return;
  // A largest lag below n guarantees that each lag has at least one pair of values to multiply.
  if (n < 2 || !x || lagmax < 1 || lagmax >= n)
    return domain(name, "The series needs at least two values and the largest lag must be from 1 to one less "
                        "than their number.");
  // SEAC carries two arguments: se[0] is the output array of lagmax values, se[1] the method. The
  // method is checked here, before anything is written.
  const Word *se = o.find(IMSL_TS_SEAC);
  if (se && se[1].i != 1 && se[1].i != 2) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ILLEGAL_OPTION_VALUE, name,
                  "The standard-error method must be 1 (Bartlett) or 2 (Moran), not %ld.", se[1].i);
    return;
  }
  double mean = 0;
  // A mean supplied by the caller replaces the sample mean in all the sums below, and is also what
  // X_MEAN_OUT then receives.
  if (const T *m = value_at<const T>(o.find(IMSL_TS_X_MEAN_IN))) {
    mean = *m;
  } else {
    for (int i = 0; i < n; ++i) mean += x[i];
    mean /= n;
  }
  std::vector<double> acv(lagmax + 1, 0.0), ac(lagmax + 1);
  for (int k = 0; k <= lagmax; ++k) {
    double s = 0;
    for (int t = 0; t + k < n; ++t) s += (x[t] - mean) * (x[t + k] - mean);
    // The divisor is n at every lag, not the n - k terms summed. This keeps the sequence
    // nonnegative definite, which the recursion for partial autocorrelations depends on.
    acv[k] = s / n;
  }
  // Guards the division by acv[0]. A constant series ends here, and so does one holding a NaN,
  // because the comparison is negated.
  if (!(acv[0] > 0)) {
    domain(name, "The series has zero variance: its autocorrelations are not defined.");
    return;
  }
  for (int k = 0; k <= lagmax; ++k) ac[k] = acv[k] / acv[0];
  if (T *out = value_at<T>(o.find(IMSL_TS_RETURN_USER)))
    for (int k = 0; k <= lagmax; ++k) out[k] = static_cast<T>(ac[k]);
  if (T *out = value_at<T>(o.find(IMSL_TS_ACV)))
    for (int k = 0; k <= lagmax; ++k) out[k] = static_cast<T>(acv[k]);
  if (T *out = value_at<T>(o.find(IMSL_TS_X_MEAN_OUT))) *out = static_cast<T>(mean);
  if (se) {
    T *out = static_cast<T *>(se[0].p);
    // Autocorrelations are symmetric in the lag, so negative lags use the absolute value. Lags
    // beyond lagmax count as 0, which the Bartlett sum needs because i + k and i - k reach up to
    // twice lagmax.
    auto r = [&](int k) { return std::abs(k) <= lagmax ? ac[std::abs(k)] : 0.0; };
    for (int k = 1; k <= lagmax; ++k) {
      double v;
      if (se[1].i == 2) {
        // Moran's variance depends only on n and the lag, not on the data: for n = 10 and k = 1 it
        // is 9 / (10 * 12) = 0.075, a standard error of about 0.274.
        v = static_cast<double>(n - k) / (static_cast<double>(n) * (n + 2));
      } else {
        // Bartlett's large-lag formula, the sum cut at the largest lag.
        double s = 0;
        for (int i = -lagmax; i <= lagmax; ++i)
          s += r(i) * r(i) + r(i + k) * r(i - k) - 4 * r(k) * r(i) * r(i - k) + 2 * r(i) * r(i) * r(k) * r(k);
        v = s / n;
      }
      // The truncated Bartlett sum can come out below 0, so it is raised to 0 before the root. Lag
      // 0 has no standard error, hence index k - 1.
      out[k - 1] = static_cast<T>(std::sqrt(std::max(v, 0.0)));
    }
  }
}

// ---- partial autocorrelation ----

template <typename T>
void partial_ac(const char *name, int lagmax, const T *cf, imslx::OptionList options) {
  // The Durbin-Levinson recursion: lag k extends the autoregression of order k - 1, and its newest
  // coefficient is the partial autocorrelation. cf holds lagmax + 1 values starting at lag 0.
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_TS_RETURN_USER, "a"}};
  imslx::Options o(Half::Stat, name, table, 1, options);
  if (!o.ok()) return;
  if (lagmax < 1 || !cf) return domain(name, "The largest lag must be at least 1.");
  std::vector<double> phi(lagmax + 1, 0.0), prev(lagmax + 1, 0.0), pac(lagmax);
  // v is the prediction error variance of the current order. As it starts from cf[0],
  // autocovariances give the same result as autocorrelations.
  double v = cf[0];
  for (int k = 1; k <= lagmax; ++k) {
    double num = cf[k];
    for (int j = 1; j < k; ++j) num -= prev[j] * cf[k - j];
    // v divides below, and it drops to 0 or less once a coefficient reaches 1 in absolute value.
    // The return comes before the output is written, so the caller's array stays untouched.
    if (!(v > 0)) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                    "The autocorrelations do not form a positive definite sequence at lag %d.", k);
      return;
    }
    phi[k] = num / v;
    // Needs the coefficients of order k - 1 throughout, which is why prev is kept apart from phi
    // and replaced only at the end of the step. For cf = 1, 0.5, 0.25: phi[1] = 0.5 and v = 0.75,
    // then num = 0.25 - 0.5 * 0.5 = 0, so the second partial autocorrelation is 0.
    for (int j = 1; j < k; ++j) phi[j] = prev[j] - phi[k] * prev[k - j];
    v *= 1 - phi[k] * phi[k];
    pac[k - 1] = phi[k];
    prev = phi;
  }
  if (T *out = value_at<T>(o.find(IMSL_TS_RETURN_USER)))
    for (int k = 0; k < lagmax; ++k) out[k] = static_cast<T>(pac[k]);
}

// ---- lack of fit ----

template <typename T>
void lack_of_fit(const char *name, int n, const T *cf, int npfree, int lagmax, imslx::OptionList options) {
  // The Ljung-Box statistic over lags lagmin to lagmax. cf is indexed by lag and used without
  // division by cf[0], so it must already hold autocorrelations.
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_TS_RETURN_USER, "a"}, {IMSL_TS_LAGMIN, "i"}};
  imslx::Options o(Half::Stat, name, table, 2, options);
  if (!o.ok()) return;
  const Word *wl = o.find(IMSL_TS_LAGMIN);
  const long lagmin = wl ? wl->i : 1;
  // lagmax < n keeps the divisor n - k positive, and the last condition keeps the degrees of
  // freedom at 1 or more for the chi-squared tail.
  if (!cf || lagmin < 1 || lagmax < lagmin || lagmax >= n || npfree < 0 || lagmax - lagmin + 1 - npfree < 1)
    return domain(name, "The lags must satisfy 1 <= lagmin <= lagmax < n and leave at least one degree of "
                        "freedom after the free parameters.");
  double q = 0;
  for (long k = lagmin; k <= lagmax; ++k) q += static_cast<double>(cf[k]) * cf[k] / (n - k);
  // With n = 100, only lag 1 and cf[1] = 0.2, the sum is 0.04 / 99 and q = 0.04 / 99 * 100 * 102,
  // about 4.12; on 1 degree of freedom the p-value is about 0.042.
  q *= static_cast<double>(n) * (n + 2.0);
  const double df = static_cast<double>(lagmax - lagmin + 1 - npfree);
  if (T *out = value_at<T>(o.find(IMSL_TS_RETURN_USER))) {
    out[0] = static_cast<T>(q);
    out[1] = static_cast<T>(gsl_cdf_chisq_Q(q, df));
  }
}

// ---- GARCH ----

struct Garch {
  // p counts the lagged variances and q the lagged squares. A parameter vector holds the constant,
  // then the p variance coefficients, then the q coefficients of the squares; loglik, the starting
  // values and the results share this order.
  int p, q, m;
  std::vector<double> y2;
  double start;  // the variance before the series: mean of y^2
  // The log-likelihood at x (NaN outside the model's domain).
  double loglik(const double *x) const {
    // Conditional variances, filled in time order because each one reads its predecessors.
    std::vector<double> s2(m);
    double ll = 0;
    for (int t = 0; t < m; ++t) {
      double v = x[0];
      // Terms that reach before the series use start. With p = q = 1, x = {0.1, 0.8, 0.1} and
      // start = 1, the first variance is 0.1 + 0.8 + 0.1 = 1; if y2[0] = 4, the next is 0.1 + 0.8
      // * 1 + 0.1 * 4 = 1.3.
      for (int i = 1; i <= p; ++i) v += x[i] * (t - i >= 0 ? s2[t - i] : start);
      for (int j = 1; j <= q; ++j) v += x[p + j] * (t - j >= 0 ? y2[t - j] : start);
      if (!(v > 0)) return kNaN;
      s2[t] = v;
      ll += std::log(2 * M_PI) + std::log(v) + y2[t] / v;
    }
    return -0.5 * ll;
  }
};

// NLopt minimises here, so the sign is turned. A point without a finite likelihood gets a huge
// finite value, which steers the search away without handing it a NaN. The gradient argument goes
// unused, as COBYLA works without derivatives.
double garch_objective(unsigned n, const double *x, double *, void *data) {
  (void)n;
  const double ll = static_cast<const Garch *>(data)->loglik(x);
  return std::isfinite(ll) ? -ll : 1e300;
}
// NLopt treats a constraint as met when the function is at most 0, so the coefficients after the
// constant must sum to no more than 1 - 1e-9. The small margin stands in for the strict inequality
// sum < 1.
double garch_stationary(unsigned n, const double *x, double *, void *) {
  double s = 0;
  for (unsigned i = 1; i < n; ++i) s += x[i];
  return s - (1 - 1e-9);
}

template <typename T>
void garch(const char *name, int p, int q, int m, const T *y, const T *xguess, imslx::OptionList options) {
  // Fits the model by constrained maximum likelihood from the caller's starting values, then
  // derives the optional results from the point found.
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_TS_RETURN_USER, "a"}, {IMSL_TS_MAX_SIGMA, "r"}, {IMSL_TS_A, "a"},
                                            {IMSL_TS_AIC, "a"},         {IMSL_TS_VAR, "a"}};
  imslx::Options o(Half::Stat, name, table, 5, options);
  if (!o.ok()) return;
  const Word *wm = o.find(IMSL_TS_MAX_SIGMA);
  const double max_sigma = wm ? wm->r : 10.0;
  const int np = p + q + 1;
  if (p < 0 || q < 0 || p + q < 1 || p > 100 || q > 100 || !y || !xguess || m <= np + 1)
    return domain(name, "The orders must be non-negative with at least one of them positive, and the series "
                        "longer than the number of parameters plus one.");
  if (!(max_sigma > 0)) return domain(name, "The bound of the constant must be positive.");
  Garch g{p, q, m, std::vector<double>(m), 0.0};
  for (int t = 0; t < m; ++t) g.y2[t] = static_cast<double>(y[t]) * y[t], g.start += g.y2[t];
  // An all-zero series is refused because both the presample variance and the lower bound of the
  // constant are scaled from this mean.
  g.start /= m;
  if (!(g.start > 0) || !std::isfinite(g.start)) return domain(name, "The series must hold finite values, not all 0.");
  std::vector<double> x(xguess, xguess + np), lo(np, 0.0), hi(np, 1.0);
  // A strictly positive lower bound on the constant, together with nonnegative coefficients, keeps
  // every conditional variance positive during the search.
  lo[0] = 1e-12 * g.start;
  hi[0] = max_sigma;
  double sum = 0;
  for (int i = 1; i < np; ++i) sum += x[i];
  // Written as conditions that must hold, so a NaN among the starting values makes the test fail.
  bool inside = x[0] > 0 && x[0] <= max_sigma && sum < 1;
  for (int i = 1; i < np; ++i) inside = inside && x[i] >= 0;
  if (!inside)
    return domain(name, "The starting values must have a constant in (0, max_sigma], the other parameters "
                        "non-negative, and those summing to less than 1.");
  // COBYLA keeps the stationarity constraint; a local polish of the
  // bounded problem follows from its point.
  nlopt_opt opt = nlopt_create(NLOPT_LN_COBYLA, static_cast<unsigned>(np));
  nlopt_set_min_objective(opt, garch_objective, &g);
  nlopt_set_lower_bounds(opt, lo.data());
  nlopt_set_upper_bounds(opt, hi.data());
  nlopt_add_inequality_constraint(opt, garch_stationary, nullptr, 1e-12);
  nlopt_set_xtol_rel(opt, 1e-12);
  nlopt_set_ftol_rel(opt, 1e-15);
  nlopt_set_maxeval(opt, 40000);
  double fmin = 0;
  // x goes in as the starting point and comes back as the best point found.
  const nlopt_result res = nlopt_optimize(opt, x.data(), &fmin);
  nlopt_destroy(opt);
  // Negative codes are failures, except the roundoff limit, where NLopt's point is typically still
  // useful. Reaching the evaluation limit is a positive code: it only warns, and the results are
  // still written.
  if (res < 0 && res != NLOPT_ROUNDOFF_LIMITED) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_NO_CONVERGENCE, name,
                  "The likelihood maximisation failed (optimiser code %d).", static_cast<int>(res));
    return;
  }
  if (res == NLOPT_MAXEVAL_REACHED)
    imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, name,
                  "The likelihood maximisation stopped at its evaluation limit.");
  const double ll = g.loglik(x.data());
  if (T *out = value_at<T>(o.find(IMSL_TS_RETURN_USER)))
    for (int i = 0; i < np; ++i) out[i] = static_cast<T>(x[i]);
  if (T *out = value_at<T>(o.find(IMSL_TS_A))) *out = static_cast<T>(ll);
  if (T *out = value_at<T>(o.find(IMSL_TS_AIC))) *out = static_cast<T>(-2 * ll + 2 * np);
  if (T *out = value_at<T>(o.find(IMSL_TS_VAR))) {
    // The inverse of the observed information: the negative Hessian of the
    // log-likelihood by central differences.
    std::vector<double> h(np), hess(static_cast<size_t>(np) * np);
    // The step is relative to the parameter, with a floor for those near 0: 0.5 gets 5e-5 and 0
    // gets 1e-7.
    for (int i = 0; i < np; ++i) h[i] = 1e-4 * std::max(std::abs(x[i]), 1e-3);
    // Both shifts are added to a copy, so for i == j they combine: the four calls then evaluate x
    // + 2h, x, x and x - 2h, and the same quotient gives the second derivative.
    auto f = [&](int i, double di, int j, double dj) {
      std::vector<double> z = x;
      z[i] += di;
      z[j] += dj;
      return g.loglik(z.data());
    };
    for (int i = 0; i < np; ++i)
      for (int j = 0; j <= i; ++j) {
        const double v = (f(i, h[i], j, h[j]) - f(i, h[i], j, -h[j]) - f(i, -h[i], j, h[j]) + f(i, -h[i], j, -h[j])) /
                         (4 * h[i] * h[j]);
        hess[i * np + j] = hess[j * np + i] = -v;
      }
    std::vector<double> vals, vecs;
    imslx::jacobi_eigen(np, hess, vals, vecs);
    // Every eigenvalue must be positive and finite, since each divides below. Otherwise the whole
    // matrix is filled with NaN after a warning, while the estimates, likelihood and AIC already
    // stored remain.
    const bool ok = std::all_of(vals.begin(), vals.end(), [](double v) { return v > 0 && std::isfinite(v); });
    if (!ok)
      imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_SINGULAR_MATRIX, name,
                    "The information matrix is not positive definite at the estimates: the covariance "
                    "matrix is not available.");
    for (int i = 0; i < np; ++i)
      for (int j = 0; j < np; ++j) {
        double s = 0;
        // Inverts through the eigenvectors, which are the columns of vecs: the sum over k of v_k
        // v_k' / lambda_k.
        for (int k = 0; k < np; ++k) s += vecs[i * np + k] * vecs[j * np + k] / vals[k];
        out[i * np + j] = static_cast<T>(ok ? s : kNaN);
      }
  }
}

// ---- Kalman ----

template <typename T>
void kalman(const char *name, int nb, T *b, T *covb, int *n, T *ss, T *alndet, imslx::OptionList options) {
  // One filter step: an optional measurement update, then an optional prediction. b and covb are
  // read and overwritten, while n, ss and alndet are running totals that the caller must set
  // before the first step and carry between steps.
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {{IMSL_TS_TOLERANCE, "r"}, {IMSL_TS_UPDATE, "iaaa"}, {IMSL_TS_T, "a"},
                                            {IMSL_TS_Q, "a"},         {IMSL_TS_V, "a"},         {IMSL_TS_COVV, "a"}};
  imslx::Options o(Half::Stat, name, table, 6, options);
  if (!o.ok()) return;
  if (nb < 1 || !b || !covb || !n || !ss || !alndet) return domain(name, "The state must hold at least one value.");
  const Word *wt = o.find(IMSL_TS_TOLERANCE);
  // The default follows the precision of the element type, not of the double arithmetic, because
  // the inputs carry that rounding. A tolerance of 0 or less selects the default too.
  const double tol = wt && wt->r > 0 ? wt->r : 100 * std::numeric_limits<T>::epsilon();
  const size_t m = static_cast<size_t>(nb);
  // Working copies: an error return during the update leaves the caller's state, covariance and
  // totals as they were.
  std::vector<double> x(b, b + nb), P(covb, covb + m * m);
  const Word *up = o.find(IMSL_TS_UPDATE);
  if (up) {
    const long ny = up[0].i;
    if (ny < 1) return domain(name, "An update needs at least one observation.");
    // y holds ny values, Z is ny x nb and R is ny x ny, both row-major.
    const T *y = static_cast<const T *>(up[1].p), *Z = static_cast<const T *>(up[2].p),
            *R = static_cast<const T *>(up[3].p);
    const size_t k = static_cast<size_t>(ny);
    // v is the one-step prediction error y - Z x, and C its covariance Z P Z' + R. ZP is kept
    // because the gain and the covariance update both reuse it.
    std::vector<double> v(k), ZP(k * m), C(k * k);
    for (size_t i = 0; i < k; ++i) {
      double s = y[i];
      for (size_t j = 0; j < m; ++j) s -= static_cast<double>(Z[i * m + j]) * x[j];
      v[i] = s;
      for (size_t j = 0; j < m; ++j) {
        double t = 0;
        for (size_t l = 0; l < m; ++l) t += static_cast<double>(Z[i * m + l]) * P[l * m + j];
        ZP[i * m + j] = t;
      }
    }
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) {
        double t = R[i * k + j];
        for (size_t l = 0; l < m; ++l) t += ZP[i * m + l] * Z[j * m + l];
        C[i * k + j] = t;
      }
    // The prediction errors and their covariance are stored before C is examined, so they are
    // available even when the update then fails.
    if (T *out = value_at<T>(o.find(IMSL_TS_V)))
      for (size_t i = 0; i < k; ++i) out[i] = static_cast<T>(v[i]);
    if (T *out = value_at<T>(o.find(IMSL_TS_COVV)))
      for (size_t i = 0; i < k * k; ++i) out[i] = static_cast<T>(C[i]);
    // The generalized inverse of C: eigenvalues below tol times the largest
    // count as zero and reduce the rank.
    std::vector<double> vals, vecs;
    imslx::jacobi_eigen(static_cast<int>(k), C, vals, vecs);
    if (!std::all_of(vals.begin(), vals.end(), [](double e) { return std::isfinite(e); }))
      return domain(name, "The covariance matrix of the one-step prediction errors holds values that are not finite.");
    // Takes the first eigenvalue as the scale of the cutoff, so this depends on the order in which
    // jacobi_eigen returns them.
    const double top = std::max(vals.empty() ? 0.0 : std::abs(vals[0]), 0.0);
    int rank = 0;
    double logdet = 0;
    std::vector<double> Ci(k * k, 0.0);
    for (size_t e = 0; e < k; ++e) {
      // Slightly negative values within the tolerance pass as rounding and are dropped as zeros
      // below; a clearly negative one means C is not a covariance matrix.
      if (vals[e] < -tol * top) {
        imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                      "The covariance matrix of the one-step prediction errors is not nonnegative definite.");
        return;
      }
      // A dropped direction adds nothing to the rank, the log determinant or the inverse. If C is
      // entirely 0, the rank is 0, the gain is 0 and the state stays as it was.
      if (!(vals[e] > tol * top)) continue;
      ++rank;
      logdet += std::log(vals[e]);
      for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < k; ++j) Ci[i * k + j] += vecs[i * k + e] * vecs[j * k + e] / vals[e];
    }
    // gain K = P Z' C^-1 (m x k); x += K v; P -= K Z P.
    std::vector<double> K(m * k, 0.0);
    // Reads ZP transposed in place of P Z', which is valid only while P is symmetric.
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < k; ++j) {
        double t = 0;
        for (size_t l = 0; l < k; ++l) t += ZP[l * m + i] * Ci[l * k + j];
        K[i * k + j] = t;
      }
    // The quadratic form v' C^-1 v that is added to ss. For a scalar state 0 with P = Z = R = 1
    // and y = 2: v = 2, C = 2, the gain is 0.5, the state becomes 1, P becomes 0.5, and quad is 2.
    double quad = 0;
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) quad += v[i] * Ci[i * k + j] * v[j];
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < k; ++j) x[i] += K[i * k + j] * v[j];
    std::vector<double> Pn(P);
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j) {
        double t = 0;
        for (size_t l = 0; l < k; ++l) t += K[i * k + l] * ZP[l * m + j];
        Pn[i * m + j] -= t;
      }
    // Rounding can leave the two triangles slightly different, so they are averaged to keep the
    // symmetry the gain relies on.
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < i; ++j) Pn[i * m + j] = Pn[j * m + i] = 0.5 * (Pn[i * m + j] + Pn[j * m + i]);
    P = Pn;
    *n += rank;
    *ss = static_cast<T>(*ss + quad);
    *alndet = static_cast<T>(*alndet + logdet);
  }
  if (const T *Tm = value_at<const T>(o.find(IMSL_TS_T))) {
    // Prediction: x becomes T x and P becomes T P T'. Separate targets are needed because every
    // element of the old state and covariance is read for several new ones.
    std::vector<double> xn(m, 0.0), TP(m * m, 0.0), Pn(m * m, 0.0);
    for (size_t i = 0; i < m; ++i)
      for (size_t l = 0; l < m; ++l) {
        xn[i] += static_cast<double>(Tm[i * m + l]) * x[l];
        for (size_t j = 0; j < m; ++j) TP[i * m + j] += static_cast<double>(Tm[i * m + l]) * P[l * m + j];
      }
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < m; ++j)
        for (size_t l = 0; l < m; ++l) Pn[i * m + j] += TP[i * m + l] * Tm[j * m + l];
    x = xn;
    P = Pn;
  }
  // Without a transition matrix the state carries over unchanged (T = I).
  if (const T *Q = value_at<const T>(o.find(IMSL_TS_Q)))
    for (size_t i = 0; i < m * m; ++i) P[i] += Q[i];
  // What is stored is the prediction for the next step when T or Q was given, and the updated
  // state of this step when neither was.
  for (size_t i = 0; i < m; ++i) b[i] = static_cast<T>(x[i]);
  for (size_t i = 0; i < m * m; ++i) covb[i] = static_cast<T>(P[i]);
}

}  // namespace

namespace imslx {
// Answers the sum of order times period, or -1 when an argument is invalid or no observation would
// remain. Null orders count as 1 each. Checking the total inside the loop stops it from growing
// past n by more than one term.
long difference_lost(int nd, const int *periods, const int *orders, long n) {
  long lost = 0;
  for (int k = 0; k < nd; ++k) {
    const long o = orders ? orders[k] : 1;
    if (periods[k] < 1 || o < 0 || o > n) return -1;
    lost += o * periods[k];
    if (lost >= n) return -1;
  }
  return lost;
}
}  // namespace imslx

// The name is passed along so that messages show the entry point that was called. Checks and
// arithmetic live in the shared template, so a change there reaches both precisions.
void imsls_f_difference(int n, const float *z, int nd, const int *periods, imslx::OptionList options) {
  difference<float>("imsls_f_difference", n, z, nd, periods, options);
}
void imsls_d_difference(int n, const double *z, int nd, const int *periods, imslx::OptionList options) {
  difference<double>("imsls_d_difference", n, z, nd, periods, options);
}
// The power is widened from float, so 0.1f enters the formula as about 0.1000000015 and the result
// can differ from the double variant by more than the final rounding.
void imsls_f_box_cox_transform(int n, const float *z, float power, imslx::OptionList options) {
  box_cox<float>("imsls_f_box_cox_transform", n, z, power, options);
}
void imsls_d_box_cox_transform(int n, const double *z, double power, imslx::OptionList options) {
  box_cox<double>("imsls_d_box_cox_transform", n, z, power, options);
}
// The result holds lagmax + 1 values with lag 0 first, the layout that the partial autocorrelation
// and lack-of-fit functions read.
void imsls_f_autocorrelation(int n, const float *x, int lagmax, imslx::OptionList options) {
  autocorrelation<float>("imsls_f_autocorrelation", n, x, lagmax, options);
}
void imsls_d_autocorrelation(int n, const double *x, int lagmax, imslx::OptionList options) {
  autocorrelation<double>("imsls_d_autocorrelation", n, x, lagmax, options);
}
// Unlike the input, the result has no entry for lag 0: its lagmax values begin with lag 1.
void imsls_f_partial_autocorrelation(int lagmax, const float *cf, imslx::OptionList options) {
  partial_ac<float>("imsls_f_partial_autocorrelation", lagmax, cf, options);
}
void imsls_d_partial_autocorrelation(int lagmax, const double *cf, imslx::OptionList options) {
  partial_ac<double>("imsls_d_partial_autocorrelation", lagmax, cf, options);
}
void imsls_f_lack_of_fit(int n, const float *cf, int npfree, int lagmax, imslx::OptionList options) {
  lack_of_fit<float>("imsls_f_lack_of_fit", n, cf, npfree, lagmax, options);
}
void imsls_d_lack_of_fit(int n, const double *cf, int npfree, int lagmax, imslx::OptionList options) {
  lack_of_fit<double>("imsls_d_lack_of_fit", n, cf, npfree, lagmax, options);
}
void imsls_f_garch(int p, int q, int m, const float *y, const float *xguess, imslx::OptionList options) {
  garch<float>("imsls_f_garch", p, q, m, y, xguess, options);
}
void imsls_d_garch(int p, int q, int m, const double *y, const double *xguess, imslx::OptionList options) {
  garch<double>("imsls_d_garch", p, q, m, y, xguess, options);
}
// With the default tolerance this variant drops eigenvalues below about 1.2e-5 of the largest, the
// double one only below about 2.2e-14, so the rank added to n can differ between them for a nearly
// singular covariance.
void imsls_f_kalman(int nb, float *b, float *covb, int *n, float *ss, float *alndet, imslx::OptionList options) {
  kalman<float>("imsls_f_kalman", nb, b, covb, n, ss, alndet, options);
}
void imsls_d_kalman(int nb, double *b, double *covb, int *n, double *ss, double *alndet, imslx::OptionList options) {
  kalman<double>("imsls_d_kalman", nb, b, covb, n, ss, alndet, options);
}

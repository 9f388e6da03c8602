// ARMA fits by conditional least squares and forecasts from them.
#include "arma.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <gsl/gsl_cdf.h>

#include "multivar.h"

using imslx::Half;
using imslx::Word;

namespace {

// Fits an autoregressive moving-average model to a series and forecasts from it, in double
// precision whatever the caller's type. A fit validates its options, finds starting values from
// autocovariances, then either minimises the sum of squared residuals or solves moment equations.
// Both ways meet in one parameter vector, ordered constant, autoregressive, moving-average, from
// which the residuals are computed a last time for the outputs. A fit can pack its result into a
// single block, and a forecast needs that block and nothing else from the fit. The number below
// opens the block, and a forecast refuses a block without it.
constexpr int kMagic = 0x41524d41;  // "ARMA"

// The fitted model: a header, then doubles: z (n), a (n), the lags (p, q),
// phi (p), theta (q). One malloc'd block without outside pointers.
struct ModelHead {
  // n, p and q fix where each array after the header begins, so the writer in arma and the reader
  // in arma_forecast must keep the same layout.
  int magic, n, p, q;
  double mu, sigma2;
};

// The series and the form of the model, without its parameters: those come as a vector x, so that
// the minimiser can try many of them on one Model. arma fills it by position, so the order of the
// members up to constant matters.
struct Model {
  int n, p, q;
  std::vector<double> z;
  std::vector<int> arl, mal;
  bool constant;
  int maxbc = 0;       // backcasts allowed (0: none)
  double bctol = 0.0;  // a backcast this small in magnitude is the last
  // The largest autoregressive lag, not p: lags {1, 12} give 12. Residuals before this index would
  // need values older than the series and its backcasts.
  int start() const { return p ? *std::max_element(arl.begin(), arl.end()) : 0; }
  // The residuals for parameters x = [mu], phi, theta over the series
  // extended backwards by nb backcasts (nb < 0: as many as the tolerance
  // lets, up to maxbc): a holds nb + n values, those from start() on
  // entering the sum of squares, time t at index nb + t. Answers nb.
  int residuals(const double *x, std::vector<double> &a, int nb = -1) const {
    // x holds [mu], phi, theta without gaps; without a constant, phi starts at x[0] and nothing is
    // subtracted from the series.
    const double mu = constant ? x[0] : 0.0;
    const double *phi = x + (constant ? 1 : 0), *theta = phi + p;
    const int L = start();
    std::vector<double> back;
    if (maxbc > 0) {
      // The time-reversed model has the same coefficients: its residuals
      // e_t from the end of the series (0 after n - 1 - L), then the
      // backcasts w_t, t < 0, with e_t taken as 0 there.
      std::vector<double> e(n, 0.0);
      // Runs backwards because each e[t] needs the e of later times. The first t with all its
      // later neighbours inside the series is n - 1 - L.
      for (int t = n - 1 - L; t >= 0; --t) {
        double v = z[t] - mu;
        for (int i = 0; i < p; ++i) v -= phi[i] * (z[t + arl[i]] - mu);
        for (int j = 0; j < q; ++j)
          if (t + mal[j] <= n - 1 - L) v += theta[j] * e[t + mal[j]];
        e[t] = v;
      }
      // Deviations from mu at any time: back[0] is time -1, back[1] time -2, so a backcast can
      // build on the ones before it.
      auto w = [&](long t) { return t >= 0 ? z[t] - mu : back[-1 - t]; };
      const int count = nb >= 0 ? nb : maxbc;
      for (int k = 0; k < count; ++k) {
        const long t = -1 - k;
        double v = 0;
        for (int i = 0; i < p; ++i) v += phi[i] * w(t + arl[i]);
        // Only e at times from 0 on exist; the terms that fall before the series are the ones
        // taken as 0.
        for (int j = 0; j < q; ++j)
          if (t + mal[j] >= 0) v -= theta[j] * e[t + mal[j]];
        back.push_back(v);
        // The test follows the push, so the first small backcast is kept as the last one. Written
        // with a negation, it also stops on a NaN. A count fixed by the caller ignores the
        // tolerance.
        if (nb < 0 && !(std::abs(v) > bctol)) break;
      }
    }
    nb = static_cast<int>(back.size());
    const int m = nb + n;
    a.assign(m, 0.0);
    // Here the index runs forward from the oldest backcast: with nb = 3, index 0 is back[2] (time
    // -3), index 2 is back[0] (time -1) and index 3 is z[0].
    auto w = [&](int e) { return e >= nb ? z[e - nb] - mu : back[nb - 1 - e]; };
    for (int e = L; e < m; ++e) {
      double v = w(e);
      for (int i = 0; i < p; ++i) v -= phi[i] * w(e - arl[i]);
      // The sign convention of the whole file: w_t = sum phi w + a_t - sum theta a, so solving for
      // a_t adds the theta terms. Residuals at negative indexes count as 0, and a[0] to a[L - 1]
      // stay 0 as well.
      for (int j = 0; j < q; ++j)
        if (e - mal[j] >= 0) v += theta[j] * a[e - mal[j]];
      a[e] = v;
    }
    return nb;
  }
  // Leaves the residuals of x in a. A sum that overflows or is NaN becomes infinity, which the
  // minimiser's comparison with a finite sum rejects like any other step that is too long.
  double ss(const double *x, std::vector<double> &a) const {
    residuals(x, a);
    double s = 0;
    for (std::size_t t = start(); t < a.size(); ++t) s += a[t] * a[t];
    return std::isfinite(s) ? s : std::numeric_limits<double>::infinity();
  }
};

// Solves the small symmetric positive definite system m x = b by Cholesky;
// false when m is not positive definite.
bool cholesky_solve(int k, std::vector<double> m, std::vector<double> &b) {
  // Factors m = L L' in the by-value copy, reading and writing only its lower triangle; the
  // caller's matrix stays as it was.
  for (int j = 0; j < k; ++j) {
    double d = m[j * k + j];
    for (int l = 0; l < j; ++l) d -= m[j * k + l] * m[j * k + l];
    // The negated test also turns away a NaN pivot.
    if (!(d > 0)) return false;
    d = std::sqrt(d);
    m[j * k + j] = d;
    for (int i = j + 1; i < k; ++i) {
      double s = m[i * k + j];
      for (int l = 0; l < j; ++l) s -= m[i * k + l] * m[j * k + l];
      m[i * k + j] = s / d;
    }
  }
  // Forward substitution with L, then back substitution with L' below, both in b, which ends up
  // holding the solution.
  for (int i = 0; i < k; ++i) {
    for (int l = 0; l < i; ++l) b[i] -= m[i * k + l] * b[l];
    b[i] /= m[i * k + i];
  }
  for (int i = k - 1; i >= 0; --i) {
    for (int l = i + 1; l < k; ++l) b[i] -= m[l * k + i] * b[l];
    b[i] /= m[i * k + i];
  }
  return true;
}

// Solves the small general system m x = b by elimination with partial
// pivoting; false when m is singular.
bool gauss_solve(int k, std::vector<double> m, std::vector<double> &b) {
  for (int c = 0; c < k; ++c) {
    int piv = c;
    for (int r = c + 1; r < k; ++r)
      if (std::abs(m[r * k + c]) > std::abs(m[piv * k + c])) piv = r;
    // A pivot of 0 after the search means that the whole rest of the column is 0; NaN fails too.
    // By then b may already be changed, so after false its contents are no solution.
    if (!(std::abs(m[piv * k + c]) > 0)) return false;
    if (piv != c) {
      for (int j = 0; j < k; ++j) std::swap(m[c * k + j], m[piv * k + j]);
      std::swap(b[c], b[piv]);
    }
    for (int r = c + 1; r < k; ++r) {
      const double f = m[r * k + c] / m[c * k + c];
      for (int j = c; j < k; ++j) m[r * k + j] -= f * m[c * k + j];
      b[r] -= f * b[c];
    }
  }
  for (int r = k - 1; r >= 0; --r) {
    for (int j = r + 1; j < k; ++j) b[r] -= m[r * k + j] * b[j];
    b[r] /= m[r * k + r];
  }
  // A tiny but nonzero pivot passes the test above and can overflow the quotients, so the solution
  // itself is checked as well.
  return std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); });
}

// Moving-average coefficients theta (q) whose process has the
// autocovariances c (lags 0..q): Newton's method on
// sigma^2 sum_j t_j t_{j+k} = c_k with t_0 = 1, t_j = -theta_j. Answers
// whether it converged.
bool ma_from_autocovariances(int q, const std::vector<double> &c, std::vector<double> &theta, int max_it) {
  const int k = q + 1;
  // v holds theta_1 to theta_q and then sigma^2 in v[q]: q + 1 unknowns for the q + 1 equations.
  // c[0] must be positive, since it is the starting variance and the scale of the tolerances.
  std::vector<double> v(k, 0.0), f(k), g(k), jac(static_cast<size_t>(k) * k);
  v[q] = c[0];  // theta = 0, sigma^2 = c_0
  // Writes left side minus right side for each lag. With q = 1 these are sigma^2 (1 + theta^2) -
  // c_0 and -sigma^2 theta - c_1.
  auto eqs = [&](const std::vector<double> &u, std::vector<double> &out) {
    for (int lag = 0; lag <= q; ++lag) {
      double s = 0;
      for (int j = 0; j + lag <= q; ++j) {
        const double a = j ? -u[j - 1] : 1.0, b = j + lag ? -u[j + lag - 1] : 1.0;
        s += a * b;
      }
      out[lag] = u[q] * s - c[lag];
    }
  };
  for (int it = 0; it < max_it; ++it) {
    eqs(v, f);
    double worst = 0;
    for (double e : f) worst = std::max(worst, std::abs(e));
    if (worst <= 1e-13 * c[0]) break;
    // Forward differences, one column of the Jacobian for each unknown, with a step relative to
    // the unknown but at least 1e-7.
    for (int j = 0; j < k; ++j) {
      std::vector<double> u(v);
      const double h = 1e-7 * std::max(1.0, std::abs(v[j]));
      u[j] += h;
      eqs(u, g);
      for (int i = 0; i < k; ++i) jac[i * k + j] = (g[i] - f[i]) / h;
    }
    std::vector<double> d(f);
    // A singular Jacobian returns before theta is assigned, so the caller's values stay. Otherwise
    // d is the Newton step: for c = {1.25, -0.5} the first one takes theta from 0 to 0.4, on the
    // way to 0.5 with sigma^2 = 1.
    if (!gauss_solve(k, jac, d)) return false;
    for (int j = 0; j < k; ++j) v[j] -= d[j];
  }
  // Evaluated again because the loop may end on max_it with f one step old. Acceptance is looser
  // than the stopping test, as rounding can keep the equations from reaching 1e-13; theta receives
  // the last iterate even when the answer is false.
  eqs(v, f);
  double worst = 0;
  for (double e : f) worst = std::max(worst, std::abs(e));
  theta.assign(v.begin(), v.begin() + q);
  return worst <= 1e-8 * c[0] && v[q] > 0;
}

// J'a and J'J at x, J the Jacobian of the residuals a (by central
// differences, over the backcasts chosen at x).
void normal_equations(const Model &m, const std::vector<double> &x, const std::vector<double> &a,
                      std::vector<double> &g, std::vector<double> &h) {
  const int k = static_cast<int>(x.size()), s0 = m.start(), nr = static_cast<int>(a.size()) - s0;
  // The count of backcasts behind a is recovered from its length and imposed on both shifted
  // evaluations. Left free, the count could change with the parameters, and the two vectors would
  // differ in length and in the time each index stands for.
  const int nb = static_cast<int>(a.size()) - m.n;
  std::vector<double> J(static_cast<size_t>(nr) * k), xt, ap, am;
  for (int c = 0; c < k; ++c) {
    const double step = 1e-7 * std::max(1.0, std::abs(x[c]));
    xt = x;
    xt[c] += step;
    m.residuals(xt.data(), ap, nb);
    xt[c] = x[c] - step;
    m.residuals(xt.data(), am, nb);
    for (int t = 0; t < nr; ++t) J[t * k + c] = (ap[s0 + t] - am[s0 + t]) / (2 * step);
  }
  g.assign(k, 0.0);
  h.assign(static_cast<size_t>(k) * k, 0.0);
  for (int i = 0; i < k; ++i) {
    // J'a is half the gradient of the sum of squares, so -g is the right side of the Gauss-Newton
    // equations in minimise.
    for (int t = 0; t < nr; ++t) g[i] += J[t * k + i] * a[s0 + t];
    for (int j = 0; j < k; ++j) {
      double s = 0;
      for (int t = 0; t < nr; ++t) s += J[t * k + i] * J[t * k + j];
      h[i * k + j] = s;
    }
  }
}

// Levenberg-Marquardt on the residuals; answers the iterations used, or -1
// when the limit was reached first.
int minimise(const Model &m, std::vector<double> &x, int max_it) {
  const int k = static_cast<int>(x.size());
  // No constant and no lags: nothing to estimate.
  if (k == 0) return 0;
  std::vector<double> a, a2, g, h, d(k), xt;
  double S = m.ss(x.data(), a), lambda = 1e-3;
  for (int it = 1; it <= max_it; ++it) {
    normal_equations(m, x, a, g, h);
    bool improved = false;
    for (int tries = 0; tries < 30 && !improved; ++tries) {
      std::vector<double> hm(h);
      // The damping is proportional to the diagonal, which makes it independent of the parameters'
      // scales; the floor still damps a parameter that hardly moves the residuals.
      for (int i = 0; i < k; ++i) hm[i * k + i] += lambda * std::max(h[i * k + i], 1e-12);
      for (int i = 0; i < k; ++i) d[i] = -g[i];
      // More damping makes the matrix more strongly positive definite, so a failed factorisation
      // is retried with ten times the lambda, as is a step that raises the sum.
      if (!cholesky_solve(k, hm, d)) {
        lambda *= 10;
        continue;
      }
      xt = x;
      for (int i = 0; i < k; ++i) xt[i] += d[i];
      const double St = m.ss(xt.data(), a2);
      if (St <= S) {
        double dx = 0;
        for (int i = 0; i < k; ++i) dx = std::max(dx, std::abs(d[i]) / (1 + std::abs(x[i])));
        const double drop = S - St;
        x = xt;
        // a must be the residuals at the new x, because the next normal_equations takes both the
        // values and the backcast count from it.
        a.swap(a2);
        S = St;
        lambda = std::max(lambda / 10, 1e-12);
        improved = true;
        // Stops on a negligible relative step or a negligible fall in the sum; an accepted step
        // with an equal sum has a drop of 0 and ends here too.
        if (dx < 1e-13 || drop <= 1e-15 * S) return it;
      } else {
        lambda *= 10;
      }
    }
    if (!improved) return it;  // no step lowers the sum: a minimum to working accuracy
  }
  return -1;
}

using imslx::value_at;

template <typename T>
void arma(const char *name, int n, const T *z, int p, int q, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  // Each letter is one argument after the option's code, read below as an address (a, through .p)
  // or as an integer (i, through .i).
  static const imslx::OptionSpec table[] = {
      {IMSL_ARMA_RETURN_USER, "aaa"}, {IMSL_ARMA_INITIAL_AR, "a"}, {IMSL_ARMA_INITIAL_MA, "a"},
      {IMSL_ARMA_LEAST_SQUARES, ""},  {IMSL_ARMA_NO_CONSTANT, ""}, {IMSL_ARMA_AR_LAGS, "a"},
      {IMSL_ARMA_MAX_ITERATIONS, "i"}, {IMSL_ARMA_MA_LAGS, "a"},  {IMSL_ARMA_RESIDUAL, "a"},
      {IMSL_ARMA_AUTOCOV, "a"},       {IMSL_ARMA_SS_RESIDUAL, "a"}, {IMSL_ARMA_INFO, "a"},
      {IMSL_ARMA_MEAN, "a"},          {IMSL_ARMA_METHOD_OF_MOMENTS, ""}, {IMSL_ARMA_PARAM_EST_COV, "a"},
      {IMSL_ARMA_BACKCASTING, "ia"},  {IMSL_ARMA_CONSTANT, ""}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof *table, options);
  if (!o.ok()) return;
  auto domain = [&](const char *text) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name, "%s", text);
  };
  if (p < 0 || q < 0 || p > 1000 || q > 1000 || !z) return domain("The orders must be from 0 to 1000.");
  // A negative n gives an empty series here; n of 0 or less is then refused by a lag check or by
  // the length check below.
  Model m{n, p, q, std::vector<double>(z, z + std::max(n, 0)), std::vector<int>(p), std::vector<int>(q),
          o.find(IMSL_ARMA_NO_CONSTANT) == nullptr};
  const int *arl = value_at<const int>(o.find(IMSL_ARMA_AR_LAGS)), *mal = value_at<const int>(o.find(IMSL_ARMA_MA_LAGS));
  for (int i = 0; i < p; ++i) m.arl[i] = arl ? arl[i] : i + 1;
  for (int j = 0; j < q; ++j) m.mal[j] = mal ? mal[j] : j + 1;
  // Must precede the first use of start(): a lag below 1 would make a residual depend on itself or
  // on the future, and one of n or more would reach past the series.
  for (int l : m.arl)
    if (l < 1 || l >= n) return domain("Every autoregressive lag must be from 1 to one less than the observations.");
  for (int l : m.mal)
    if (l < 1 || l >= n) return domain("Every moving-average lag must be from 1 to one less than the observations.");
  if (o.find(IMSL_ARMA_CONSTANT) && !m.constant) return domain("Estimate the constant or leave it out, not both.");
  if (const Word *w = o.find(IMSL_ARMA_BACKCASTING)) {
    const T *tol = static_cast<const T *>(w[1].p);
    if (w[0].i < 0 || w[0].i > 1000000 || !tol || !(*tol >= 0) || !std::isfinite(static_cast<double>(*tol)))
      return domain("Backcasting needs from 0 to 1000000 backcasts and a finite tolerance not below 0.");
    m.maxbc = static_cast<int>(w[0].i), m.bctol = static_cast<double>(*tol);
  }
  const int k = (m.constant ? 1 : 0) + p + q;
  // n - start() is the least number of squares in the sum, so this keeps the divisor of the
  // covariance matrix, terms less parameters, at 1 or more.
  if (n - m.start() <= k) return domain("The series is too short for the number of parameters.");
  const bool moments = o.find(IMSL_ARMA_METHOD_OF_MOMENTS) != nullptr;
  if (moments && o.find(IMSL_ARMA_LEAST_SQUARES)) return domain("Choose least squares or the method of moments, not both.");
  // ma_from_autocovariances ties theta_j to lag j, so it can only describe the lags 1 to q.
  if (moments && mal) return domain("The method of moments takes the default moving-average lags only.");
  for (double v : m.z)
    if (!std::isfinite(v)) return domain("The series must hold finite values.");
  const Word *wi = o.find(IMSL_ARMA_MAX_ITERATIONS);
  const long max_it = wi ? wi->i : 200;
  if (max_it < 1) return domain("The number of iterations allowed must be positive.");
  // Starting values.
  double mean = 0;
  for (double v : m.z) mean += v;
  mean /= n;
  // A mean given by the caller replaces the sample mean in the autocovariances and as the
  // constant's starting value; under the method of moments it is the final constant.
  if (const T *mu0 = value_at<const T>(o.find(IMSL_ARMA_MEAN))) mean = *mu0;
  std::vector<double> acv(static_cast<size_t>(p + q + 1));
  // Every lag is divided by n, not by its number of products. For z = {1, 2, 3} lag 0 gives 2/3
  // and lag 1 gives 0.
  for (int lag = 0; lag <= p + q; ++lag) {
    double s = 0;
    for (int t = 0; t + lag < n; ++t) s += (m.z[t] - mean) * (m.z[t + lag] - mean);
    acv[lag] = lag < n ? s / n : 0.0;
  }
  std::vector<double> x;
  if (m.constant) x.push_back(mean);
  if (const T *ar0 = value_at<const T>(o.find(IMSL_ARMA_INITIAL_AR))) {
    x.insert(x.end(), ar0, ar0 + p);
  } else {
    // Yule-Walker on the lags given: the autocorrelation matrix of the lags.
    std::vector<double> r(static_cast<size_t>(p) * p), b(p);
    auto gamma = [&](int lag) {
      lag = std::abs(lag);
      double s = 0;
      for (int t = 0; t + lag < n; ++t) s += (m.z[t] - mean) * (m.z[t + lag] - mean);
      return s / n;
    };
    for (int i = 0; i < p; ++i) {
      b[i] = gamma(m.arl[i]);
      for (int j = 0; j < p; ++j) r[i * p + j] = gamma(m.arl[i] - m.arl[j]);
    }
    // A constant series, for one, has only zero autocovariances and fails the factorisation; the
    // fit then starts from phi = 0 rather than giving up.
    if (p && !cholesky_solve(p, r, b)) std::fill(b.begin(), b.end(), 0.0);
    x.insert(x.end(), b.begin(), b.end());
  }
  if (const T *ma0 = value_at<const T>(o.find(IMSL_ARMA_INITIAL_MA)))
    x.insert(x.end(), ma0, ma0 + q);
  else
    x.insert(x.end(), q, 0.0);
  // On reaching the iteration limit the fit only warns: x holds the best parameters found and the
  // outputs are still written.
  if (!moments) {
    const int used = minimise(m, x, static_cast<int>(max_it));
    if (used < 0)
      imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, name,
                    "The least-squares fit did not converge within %ld iterations.", max_it);
  } else {
    // Extended Yule-Walker: gamma(q + l_i) = sum_j phi_j gamma(q + l_i - l_j).
    auto gamma = [&](int lag) {
      // Autocovariances are even in the lag, and q + l_i - l_j is negative whenever l_j exceeds q
      // + l_i.
      lag = std::abs(lag);
      double s = 0;
      for (int t = 0; t + lag < n; ++t) s += (m.z[t] - mean) * (m.z[t + lag] - mean);
      return s / n;
    };
    std::vector<double> r(static_cast<size_t>(p) * p), b(p);
    // With q > 0 this matrix is not symmetric in general, hence gauss_solve instead of Cholesky.
    // For p = q = 1 it reduces to phi = gamma(2) / gamma(1).
    for (int i = 0; i < p; ++i) {
      b[i] = gamma(q + m.arl[i]);
      for (int j = 0; j < p; ++j) r[i * p + j] = gamma(q + m.arl[i] - m.arl[j]);
    }
    if (p && !gauss_solve(p, r, b)) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                    "The autocovariances give singular Yule-Walker equations.");
      return;
    }
    // The series filtered by the autoregressive part, and its autocovariances.
    const int s0 = m.start();
    std::vector<double> w(n, 0.0), cw(q + 1, 0.0);
    // The first s0 values lack a full set of predecessors; they stay 0 and are left out of the
    // sums and of the divisor n - s0.
    for (int t = s0; t < n; ++t) {
      double v = m.z[t] - mean;
      for (int i = 0; i < p; ++i) v -= b[i] * (m.z[t - m.arl[i]] - mean);
      w[t] = v;
    }
    for (int lag = 0; lag <= q; ++lag)
      for (int t = s0; t + lag < n; ++t) cw[lag] += w[t] * w[t + lag] / (n - s0);
    std::vector<double> theta(q, 0.0);
    // Needed before the call below, which starts from cw[0] and measures convergence against it. A
    // pure autoregression has no use for cw and skips both.
    if (q && !(cw[0] > 0)) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_SINGULAR_MATRIX, name,
                    "The series filtered by its autoregressive part has zero variance.");
      return;
    }
    if (q && !ma_from_autocovariances(q, cw, theta, static_cast<int>(std::min<long>(max_it, 1000))))
      imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_NO_CONVERGENCE, name,
                    "The moving-average moment equations did not converge.");
    // Drops the starting vector, including initial values from the caller, and rebuilds it in the
    // order residuals() expects.
    x.clear();
    if (m.constant) x.push_back(mean);
    x.insert(x.end(), b.begin(), b.end());
    x.insert(x.end(), theta.begin(), theta.end());
  }
  std::vector<double> a;
  // Brings a and S in line with the final x for both methods, with the backcasts chosen at that x.
  const double S = m.ss(x.data(), a);
  if (!std::isfinite(S)) {
    imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_NO_CONVERGENCE, name,
                  "The fit diverged: the residuals are not finite.");
    return;
  }
  const double mu = m.constant ? x[0] : 0.0;
  const double *phi = x.data() + (m.constant ? 1 : 0), *theta = phi + p;
  double sphi = 0;
  for (int i = 0; i < p; ++i) sphi += phi[i];
  // The caller receives the constant of the equation in z itself, not the mean: mu = 10 with phi =
  // 0.6 gives 4. The packed model keeps mu.
  if (const Word *w = o.find(IMSL_ARMA_RETURN_USER)) {
    *static_cast<T *>(w[0].p) = static_cast<T>(mu * (1 - sphi));
    for (int i = 0; i < p; ++i) static_cast<T *>(w[1].p)[i] = static_cast<T>(phi[i]);
    for (int j = 0; j < q; ++j) static_cast<T *>(w[2].p)[j] = static_cast<T>(theta[j]);
  }
  const int s0 = m.start(), nb = static_cast<int>(a.size()) - n;
  // With backcasts the sum has more terms than the series alone would give: n = 100, a largest lag
  // of 2 and 5 backcasts make 103.
  const long terms = static_cast<long>(a.size()) - s0;  // the squares in S
  // Shifts past the backcasts so that the first value out is time s0; the caller needs room for n
  // - s0 values, however many backcasts were made.
  if (T *out = value_at<T>(o.find(IMSL_ARMA_RESIDUAL)))
    for (int t = s0; t < n; ++t) out[t - s0] = static_cast<T>(a[nb + t]);
  if (T *out = value_at<T>(o.find(IMSL_ARMA_AUTOCOV)))
    for (int lag = 0; lag <= p + q; ++lag) out[lag] = static_cast<T>(acv[lag]);
  if (T *out = value_at<T>(o.find(IMSL_ARMA_SS_RESIDUAL))) *out = static_cast<T>(S);
  if (T *out = value_at<T>(o.find(IMSL_ARMA_PARAM_EST_COV))) {
    // sigma^2 (J'J)^-1 with sigma^2 the residual mean square.
    const size_t kk = x.size();
    std::vector<double> g, h, vals, vecs;
    // Fills h with J'J at the final x; g is not used afterwards.
    normal_equations(m, x, a, g, h);
    imslx::jacobi_eigen(static_cast<int>(kk), h, vals, vecs);
    // Reads the eigenvalues as sorted from largest to smallest. A ratio of 1e-12 or less counts as
    // singular, and the matrix is then filled with NaN instead of huge quotients.
    const bool regular = kk && vals[kk - 1] > 1e-12 * vals[0];
    if (!regular)
      imslx::report(Half::Stat, imslx::WARNING, imslx::code::STAT_SINGULAR_MATRIX, name,
                    "The estimates' covariance matrix is not available: the fit's Jacobian is singular.");
    const double s2 = S / static_cast<double>(terms - static_cast<long>(kk));
    for (size_t i = 0; i < kk; ++i)
      for (size_t j = 0; j < kk; ++j) {
        double c = 0;
        // The inverse from the eigenvectors, the columns of vecs: the sum over e of v_e v_e' /
        // lambda_e.
        for (size_t e = 0; regular && e < kk; ++e) c += vecs[i * kk + e] * vecs[j * kk + e] / vals[e];
        out[i * kk + j] = static_cast<T>(regular ? s2 * c : std::nan(""));
      }
  }
  if (const Word *w = o.find(IMSL_ARMA_INFO)) {
    // For n = 100, p = 2, q = 1 this is the header and 206 doubles: 200 for z and a, 6 for the
    // lags and coefficients.
    const size_t bytes = sizeof(ModelHead) + sizeof(double) * (2 * static_cast<size_t>(n) + 2 * (p + q));
    auto *block = static_cast<unsigned char *>(std::malloc(bytes));
    if (!block) {
      imslx::report(Half::Stat, imslx::FATAL, imslx::code::STAT_INADEQUATE_SPACE, name, "Out of memory.");
      return;
    }
    // sigma2 divides by all the terms, unlike the covariance matrix above, which takes the
    // parameters off; the forecast deviations rest on this value.
    ModelHead head{kMagic, n, p, q, mu, S / static_cast<double>(terms)};
    std::memcpy(block, &head, sizeof head);
    auto *d = reinterpret_cast<double *>(block + sizeof head);
    std::copy(m.z.begin(), m.z.end(), d);
    // Residuals of the backcast period are not kept, so that a[t] and z[t] in the block belong to
    // the same time.
    std::copy(a.begin() + nb, a.end(), d + n);
    // Lags are stored as doubles to keep one element type after the header; an int is exact in a
    // double.
    for (int i = 0; i < p; ++i) d[2 * n + i] = m.arl[i];
    for (int j = 0; j < q; ++j) d[2 * n + p + j] = m.mal[j];
    // theta follows phi directly in x, so one copy moves both. The block then passes to the
    // caller, to be released with free.
    std::copy(phi, phi + p + q, d + 2 * n + p + q);
    *static_cast<void **>(w[0].p) = block;
  }
}

template <typename T>
void arma_forecast(const char *name, const void *model, int n_predict, imslx::OptionList options) {
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {IMSL_ARMA_RETURN_USER, "a"}, {IMSL_ARMA_CONFIDENCE, "a"}, {IMSL_ARMA_BACKWARD_ORIGIN, "i"}};
  imslx::Options o(Half::Stat, name, table, 3, options);
  if (!o.ok()) return;
  // The header is copied and its first field checked before any size in it is used to locate the
  // arrays.
  ModelHead head{};
  if (model) std::memcpy(&head, model, sizeof head);
  if (!model || head.magic != kMagic) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                  "The model is not one a fit returned.");
    return;
  }
  const Word *wb = o.find(IMSL_ARMA_BACKWARD_ORIGIN);
  const long bo = wb ? wb->i : 0;
  const T *conf = value_at<const T>(o.find(IMSL_ARMA_CONFIDENCE));
  const double c = conf ? static_cast<double>(*conf) : 95.0;
  const int n = head.n, p = head.p, q = head.q;
  // The bound on bo keeps the earliest origin, n - 1 - bo, at index 1 or later; the negated range
  // test also refuses a NaN confidence.
  if (n_predict < 1 || bo < 0 || bo >= n - 1 || !(c > 0 && c < 100)) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name,
                  "Forecasts need at least one lead, a backward origin from 0 to n - 2 and a confidence "
                  "strictly between 0 and 100 percent.");
    return;
  }
  const auto *d = reinterpret_cast<const double *>(static_cast<const unsigned char *>(model) + sizeof head);
  const double *z = d, *a = d + n, *lags = d + 2 * n, *phi = d + 2 * n + p + q, *theta = phi + p;
  T *out = value_at<T>(o.find(IMSL_ARMA_RETURN_USER));
  if (!out) return;
  // Each lead is a row of bo + 1 forecasts, one per origin, then the half-width of the interval,
  // then the psi weight. With bo = 2 and 4 leads the caller needs 4 x 5 = 20 values.
  const long cols = bo + 3;
  std::vector<double> w(static_cast<size_t>(n) + n_predict);
  for (long j = 0; j <= bo; ++j) {
    // Column 0 has the earliest origin and column bo the end of the series: for n = 50 and bo = 2
    // the origins are 47, 48 and 49.
    const long t0 = n - 1 - bo + j;
    // Restores the observed deviations up to this origin, over the forecasts the previous origin
    // left in w.
    for (long t = 0; t <= t0; ++t) w[t] = z[t] - head.mu;
    for (int l = 1; l <= n_predict; ++l) {
      const long t = t0 + l;
      double v = 0;
      for (int i = 0; i < p; ++i) {
        const long s = t - static_cast<long>(lags[i]);
        // Times before the series count as being at the mean, a deviation of 0.
        v += phi[i] * (s >= 0 ? w[s] : 0.0);
      }
      for (int k = 0; k < q; ++k) {
        const long s = t - static_cast<long>(lags[p + k]);
        // Shocks after the origin are unknown and enter at their expectation, 0, even where a
        // later residual is stored. Beyond the largest moving-average lag this part therefore
        // vanishes.
        if (s >= 0 && s <= t0) v -= theta[k] * a[s];
      }
      // Kept for the longer leads, whose autoregressive terms build on this forecast.
      w[t] = v;
      out[(l - 1) * cols + j] = static_cast<T>(v + head.mu);
    }
  }
  // psi weights of the moving-average form, and the deviations.
  std::vector<double> psi(static_cast<size_t>(n_predict) + 1, 0.0);
  psi[0] = 1;
  for (int l = 1; l <= n_predict; ++l) {
    double v = 0;
    // Computed in order of l, since each weight needs earlier ones. For phi = 0.5 and theta = 0.3
    // at lag 1, psi_1 = 0.5 - 0.3 = 0.2 and psi_2 = 0.5 x 0.2 = 0.1.
    for (int i = 0; i < p; ++i)
      if (l - lags[i] >= 0) v += phi[i] * psi[l - static_cast<int>(lags[i])];
    for (int k = 0; k < q; ++k)
      if (static_cast<int>(lags[p + k]) == l) v -= theta[k];
    psi[l] = v;
  }
  // Two-sided: 95 percent asks for the normal quantile at 0.5 + 0.475 = 0.975, about 1.96.
  const double zq = gsl_cdf_ugaussian_Pinv(0.5 + c / 200);
  double cum = 0;
  for (int l = 1; l <= n_predict; ++l) {
    // Lead l sums psi_0 to psi_(l-1), so the weight written in its row, psi_l, first counts at the
    // next lead. With the weights 1, 0.2, 0.1 the sums are 1, 1.04 and 1.05. The deviations depend
    // on the lead alone and serve every origin.
    cum += psi[l - 1] * psi[l - 1];
    out[(l - 1) * cols + bo + 1] = static_cast<T>(zq * std::sqrt(head.sigma2 * cum));
    out[(l - 1) * cols + bo + 2] = static_cast<T>(psi[l]);
  }
}

}  // namespace

// The addresses in the options must point to floats here, inputs such as the mean and the
// backcasting tolerance included; the packed model holds doubles either way.
void imsls_f_arma(int n, const float *z, int p, int q, imslx::OptionList options) {
  arma<float>("imsls_f_arma", n, z, p, q, options);
}
void imsls_d_arma(int n, const double *z, int p, int q, imslx::OptionList options) {
  arma<double>("imsls_d_arma", n, z, p, q, options);
}
// Takes a model from either fit, as the block does not depend on the type; the confidence and the
// results are floats.
void imsls_f_arma_forecast(const void *model, int n_predict, imslx::OptionList options) {
  arma_forecast<float>("imsls_f_arma_forecast", model, n_predict, options);
}
void imsls_d_arma_forecast(const void *model, int n_predict, imslx::OptionList options) {
  arma_forecast<double>("imsls_d_arma_forecast", model, n_predict, options);
}

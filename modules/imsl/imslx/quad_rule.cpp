// Gauss quadrature rules by the Golub-Welsch algorithm over GSL's symmetric
// eigensolver.
#include "quad_rule.h"

#include <gsl/gsl_eigen.h>
#include <gsl/gsl_sf_gamma.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace imslx {
namespace {

// Builds an n-point Gauss rule as an eigenvalue problem. The chosen weight gives recurrence
// coefficients and its total integral; these fill a symmetric tridiagonal matrix whose eigenvalues
// are the points, while the squared first components of its eigenvectors, scaled by the integral,
// are the weights. Fixed points are worked in by changing the last row before the matrix is
// formed, so that step must stay between the recurrence and the eigensolver. The work is in double
// for both precisions, and a rejected call returns before the output arrays are written.
const OptionSpec kTable[] = {{IMSL_CHEBYSHEV_FIRST, ""}, {IMSL_CHEBYSHEV_SECOND, ""}, {IMSL_HERMITE, ""},
                             {IMSL_COSH, ""},           {IMSL_FIXED_POINT, "a"},      {IMSL_TWO_FIXED_POINTS, "aa"},
                             {IMSL_GEN_LAGUERRE, "a"},  {IMSL_JACOBI, "aa"}};

// The recurrence of the weight's monic orthogonal polynomials:
// p_{k+1} = (x - alpha_k) p_k - beta_k p_{k-1}, and the weight's integral.
struct Recurrence {
  std::vector<double> alpha, beta;  // beta[k] for k >= 1; beta[0] unused
  double mu0 = 0;
};

Recurrence recurrence(int weight, double a, double b, int n) {
  Recurrence r;
  r.alpha.assign(n, 0.0);
  r.beta.assign(n, 0.0);
  const double pi = M_PI;
  for (int k = 1; k < n; ++k) {
    const double kk = k;
    switch (weight) {
      case IMSL_CHEBYSHEV_FIRST: r.beta[k] = k == 1 ? 0.5 : 0.25; break;
      case IMSL_CHEBYSHEV_SECOND: r.beta[k] = 0.25; break;
      case IMSL_HERMITE: r.beta[k] = kk / 2; break;
      case IMSL_COSH: r.beta[k] = pi * pi * kk * kk / 4; break;
      case IMSL_GEN_LAGUERRE: r.beta[k] = kk * (kk + a); break;
      case IMSL_JACOBI: {
        // Both factors of the ratio equal a + b + 1 at k = 1, so with a + b = -1 the general
        // formula would divide zero by zero.
        const double s = 2 * kk + a + b;
        // At k = 1 the factor (k + a + b) / (2k + a + b - 1) is 1.
        const double ratio = k == 1 ? 1.0 : (kk + a + b) / (s - 1);
        r.beta[k] = 4 * kk * (kk + a) * (kk + b) * ratio / (s * s * (s + 1));
        break;
      }
      default: r.beta[k] = kk * kk / (4 * kk * kk - 1);
    }
  }
  for (int k = 0; k < n; ++k) {
    if (weight == IMSL_GEN_LAGUERRE) r.alpha[k] = 2.0 * k + a + 1;
    if (weight == IMSL_JACOBI) {
      const double s = 2.0 * k + a + b;
      // For k = 0 the factor a + b is cancelled by hand; the general form would be 0/0 for a = -b,
      // which includes a = b = 0.
      r.alpha[k] = k == 0 ? (b - a) / (a + b + 2) : (b * b - a * a) / (s * (s + 2));
    }
  }
  switch (weight) {
    case IMSL_CHEBYSHEV_FIRST: r.mu0 = pi; break;
    case IMSL_CHEBYSHEV_SECOND: r.mu0 = pi / 2; break;
    case IMSL_HERMITE: r.mu0 = std::sqrt(pi); break;
    case IMSL_COSH: r.mu0 = pi; break;
    case IMSL_GEN_LAGUERRE: r.mu0 = std::tgamma(a + 1); break;
    // Summing logarithms keeps large exponents from overflowing in the separate gamma factors.
    // With a = b = 0 this gives exp(log 2) = 2, the Legendre integral.
    case IMSL_JACOBI: r.mu0 = std::exp((a + b + 1) * std::log(2.0) + gsl_sf_lngamma(a + 1) + gsl_sf_lngamma(b + 1) -
                                       gsl_sf_lngamma(a + b + 2));
      break;
    default: r.mu0 = 2;
  }
  return r;
}

// Solves (J_m - x I) d = rhs for the tridiagonal Jacobi matrix of order m.
std::vector<double> shifted_solve(const Recurrence &r, int m, double x, std::vector<double> rhs) {
  // There is no pivoting, so the diagonal must stay nonzero during elimination. An x outside the
  // interval of the rule's other points ensures this, as it makes the shifted matrix definite. The
  // right-hand side is taken by value because elimination overwrites it.
  std::vector<double> diag(m), up(m);
  for (int i = 0; i < m; ++i) diag[i] = r.alpha[i] - x;
  // Thomas algorithm; off-diagonals sqrt(beta[i+1]).
  for (int i = 1; i < m; ++i) {
    const double off = std::sqrt(r.beta[i]);
    const double f = off / diag[i - 1];
    diag[i] -= f * off;
    rhs[i] -= f * rhs[i - 1];
  }
  std::vector<double> d(m);
  for (int i = m - 1; i >= 0; --i) {
    d[i] = rhs[i];
    if (i + 1 < m) d[i] -= std::sqrt(r.beta[i + 1]) * d[i + 1];
    d[i] /= diag[i];
  }
  return d;
}

template <typename T>
void gauss_quad_rule(const char *name, int n, T *weights, T *points, OptionList options) {
  begin(Half::Math);
  Options o(Half::Math, name, kTable, sizeof kTable / sizeof kTable[0], options);
  if (!o.ok()) return;
  if (n < 1 || !weights || !points) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name, "The number of points must be positive.");
    return;
  }
  // Zero stands for no weight option; count catches a caller who passes several.
  int weight = 0, count = 0;
  for (int c : {IMSL_CHEBYSHEV_FIRST, IMSL_CHEBYSHEV_SECOND, IMSL_HERMITE, IMSL_COSH, IMSL_GEN_LAGUERRE, IMSL_JACOBI})
    if (o.find(c)) weight = c, ++count;
  const Word *fixed1 = o.find(IMSL_FIXED_POINT), *fixed2 = o.find(IMSL_TWO_FIXED_POINTS);
  double a = 0, b = 0;
  if (const Word *w = o.find(IMSL_GEN_LAGUERRE)) a = *static_cast<const T *>(w[0].p);
  if (const Word *w = o.find(IMSL_JACOBI)) a = *static_cast<const T *>(w[0].p), b = *static_cast<const T *>(w[1].p);
  // Written as a negated comparison so that NaN exponents are rejected too. Exponents that were
  // not supplied are still 0 and pass.
  if (count > 1 || (fixed1 && fixed2) || !(a > -1 && b > -1) || (fixed2 && n < 2)) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "Choose at most one weight and one kind of fixed points; the exponents must be greater than -1 and a rule "
           "with two fixed points needs two points.");
    return;
  }
  Recurrence r = recurrence(weight, a, b, n);
  // Golub's modification: the last diagonal element (and for two fixed
  // points the last off-diagonal one) makes the fixed points nodes.
  if (fixed1 || fixed2) {
    // The leading block of order m = n - 1 stays unchanged. With n = 1 it is empty, so the single
    // fixed point becomes the whole rule.
    const int m = n - 1;
    std::vector<double> e(m, 0.0);
    if (m > 0) e[m - 1] = 1.0;
    if (fixed1) {
      // Legendre with n = 2 and x = -1: the solve gives d = 1, so alpha[1] = -1 + 1/3 = -2/3, and
      // the eigenvalues become -1 and 1/3.
      const double x = *static_cast<const T *>(fixed1[0].p);
      // alpha_n = x + beta_n d_{m-1} with (J_m - x I) d = e_m.
      if (m > 0) r.alpha[m] = x + r.beta[m] * shifted_solve(r, m, x, e)[m - 1];
      else r.alpha[0] = x;
    } else {
      const double x1 = *static_cast<const T *>(fixed2[0].p), x2 = *static_cast<const T *>(fixed2[1].p);
      if (x1 == x2) {
        report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name, "The two fixed points must differ.");
        return;
      }
      const std::vector<double> g = shifted_solve(r, m, x1, e), mu = shifted_solve(r, m, x2, e);
      // alpha_n - beta g_{m-1} = x1 and alpha_n - beta mu_{m-1} = x2.
      const double beta = (x1 - x2) / (mu[m - 1] - g[m - 1]);
      r.alpha[m] = x1 + beta * g[m - 1];
      // The matrix takes the square root of beta, so it must be positive; this form also rejects
      // NaN.
      if (!(beta > 0)) {
        report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
               "The fixed points must lie outside the interval of the rule's other points.");
        return;
      }
      r.beta[m] = beta;
    }
  }
  std::vector<double> jac(static_cast<std::size_t>(n) * n, 0.0), val(n), vec(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i) {
    jac[i * n + i] = r.alpha[i];
    if (i + 1 < n) jac[i * n + i + 1] = jac[(i + 1) * n + i] = std::sqrt(r.beta[i + 1]);
  }
  gsl_matrix_view J = gsl_matrix_view_array(jac.data(), n, n);
  gsl_vector_view V = gsl_vector_view_array(val.data(), n);
  gsl_matrix_view E = gsl_matrix_view_array(vec.data(), n, n);
  // The solver overwrites jac, which is not needed afterwards. A failed workspace allocation is
  // folded into the same error path through -1.
  gsl_eigen_symmv_workspace *ws = gsl_eigen_symmv_alloc(n);
  const int st = ws ? gsl_eigen_symmv(&J.matrix, &V.vector, &E.matrix, ws) : -1;
  if (ws) gsl_eigen_symmv_free(ws);
  if (st != 0) {
    report(Half::Math, FATAL, code::MATH_NO_CONVERGENCE, name, "The eigenvalues of the Jacobi matrix did not converge.");
    return;
  }
  // GSL returns the eigenvalues unordered. Sorting indices instead of values keeps each one paired
  // with its eigenvector column.
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int i, int j) { return val[i] < val[j]; });
  for (int k = 0; k < n; ++k) {
    const int i = order[k];
    points[k] = static_cast<T>(val[i]);
    // Row 0 of the row-major vec holds the first components. The eigenvectors are orthonormal, so
    // these squares sum to 1 and the weights sum to mu0.
    weights[k] = static_cast<T>(r.mu0 * vec[i] * vec[i]);  // first component of eigenvector i
  }
}

}  // namespace
}  // namespace imslx

void imsl_f_gauss_quad_rule(int n, float *weights, float *points, imslx::OptionList options) {
  imslx::gauss_quad_rule<float>("imsl_f_gauss_quad_rule", n, weights, points, options);
}
void imsl_d_gauss_quad_rule(int n, double *weights, double *points, imslx::OptionList options) {
  imslx::gauss_quad_rule<double>("imsl_d_gauss_quad_rule", n, weights, points, options);
}

// What the initial-value and method-of-lines integrators share: the
// forward-difference Jacobian handed to GSL's backward differentiation
// formulas.
#ifndef KWO_IMSLX_ODE_IMPL_H
#define KWO_IMSLX_ODE_IMPL_H

#include <gsl/gsl_errno.h>

#include <cmath>
#include <vector>

namespace imslx {

// For GSL's Jacobian of the n equations y' = f(t, y): f0 = f(t, y); with
// differences set, dfdy[i * n + j] by forward differences of f in y_j;
// dfdt by a forward difference in t; steps eps * max(|.|, 1). f(t, y, out)
// answers a GSL status; the first failure is answered. yy and f1 are
// scratch of n values.
template <typename F>
int difference_jacobian(size_t n, double t, const double *y, double *dfdy, double *dfdt, double eps, bool differences,
                        std::vector<double> &f0, std::vector<double> &f1, std::vector<double> &yy, F &&f) {
  if (f(t, y, f0.data()) != GSL_SUCCESS) return GSL_EBADFUNC;
  if (differences) {
    yy.assign(y, y + n);
    for (size_t j = 0; j < n; ++j) {
      const double h = eps * std::fmax(std::fabs(y[j]), 1.0);
      yy[j] = y[j] + h;
      if (f(t, yy.data(), f1.data()) != GSL_SUCCESS) return GSL_EBADFUNC;
      for (size_t i = 0; i < n; ++i) dfdy[i * n + j] = (f1[i] - f0[i]) / h;
      yy[j] = y[j];
    }
  }
  const double ht = eps * std::fmax(std::fabs(t), 1.0);
  if (f(t + ht, y, f1.data()) != GSL_SUCCESS) return GSL_EBADFUNC;
  for (size_t i = 0; i < n; ++i) dfdt[i] = (f1[i] - f0[i]) / ht;
  return GSL_SUCCESS;
}

}  // namespace imslx

#endif

// What the initial-value and method-of-lines integrators share: the
// managers' tasks and the forward-difference Jacobian handed to GSL's
// backward differentiation formulas.
#ifndef KWO_IMSLX_ODE_IMPL_H
#define KWO_IMSLX_ODE_IMPL_H

#include <gsl/gsl_errno.h>

#include <cmath>
#include <vector>

#include "imslx.h"

namespace imslx {

// The part of a manager call both integrators share: a null state address
// or a task other than 1 (make) and 3 (release, which deletes the S there,
// taking no options) is handled here. Answers true when a state is to be
// made (*state is then null).
template <typename S>
bool manager_task(const char *name, int task, void **state, OptionList options) {
  begin(Half::Math);
  if (!state) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name, "The state's address is null.");
    return false;
  }
  if (task == 3) {
    Options o(Half::Math, name, nullptr, 0, options);
    delete static_cast<S *>(*state);
    *state = nullptr;
    return false;
  }
  *state = nullptr;
  if (task != 1) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The task must be 1 (make) or 3 (release); it is %d.", task);
    return false;
  }
  return true;
}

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

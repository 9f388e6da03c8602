// Minimisation of a function of one variable.
//
// Callbacks are plain functions. A callback that cannot produce its value
// (its caller's own error) answers NaN; the layer stops at the first value
// that is not finite and reports it, so no error unwinds through the layer
// or GSL.
#ifndef KWO_IMSLX_MINIMIZE_H
#define KWO_IMSLX_MINIMIZE_H

#include "imslx.h"

// A local minimum of f on [a, b]. From the guess the search walks downhill
// in steps that double until f rises again (or an end of the interval is
// reached: a minimum at that end), then narrows the bracket with GSL's
// Brent minimiser until it is at most err_abs wide. Options:
//   IMSL_XGUESS 10100 (real, default the midpoint), IMSL_STEP 10010 (real,
//   the first step, default a tenth of b - a), IMSL_ERR_ABS 10101 (real,
//   default the square root of the precision's epsilon), IMSL_MAX_FCN
//   10103 (int, evaluations of f, default 1000).
float imsl_f_min_uncon(float (*f)(float), float a, float b, imslx::OptionList options);
double imsl_d_min_uncon(double (*f)(double), double a, double b, imslx::OptionList options);

// A local minimum of f on [a, b] given its derivative g: a zero of g where
// g rises (bisection with secant steps), or an end of the interval where g
// points out of it. Options:
//   IMSL_XGUESS 10100 (real), IMSL_ERR_REL 10011 (real, bracket width
//   relative to max(1, |x|)), IMSL_GRAD_TOL 10108 (real, |g| small enough),
//   IMSL_MAX_FCN 10103 (int, evaluations of g), IMSL_FVALUE 10116 and
//   IMSL_GVALUE 10117 (address: receive f and g at the minimum).
float imsl_f_min_uncon_deriv(float (*f)(float), float (*g)(float), float a, float b, imslx::OptionList options);
double imsl_d_min_uncon_deriv(double (*f)(double), double (*g)(double), double a, double b,
                              imslx::OptionList options);

// A local minimum of f(n, x) without constraints (GSL's BFGS2 with a
// line search; without a gradient function, central differences). Stops
// when the scaled gradient is at most grad_tol, a step moves no x by more
// than step_tol relative to max(|x|, 1/xscale), f falls by less than
// rel_fcn_tol relative, or a limit is reached (a warning). Options:
//   IMSL_RETURN_USER 10260 (address: x, n reals), IMSL_MIN_XGUESS 10100
//   (address: n reals, default 0), IMSL_XSCALE 10106 (address: n reals,
//   default 1), IMSL_GRAD_TOL_ADR 11025, IMSL_STEP_TOL_ADR 11026,
//   IMSL_REL_FCN_TOL_ADR 11027, IMSL_MAX_STEP_ADR 11028, IMSL_FSCALE_ADR
//   11029 (address of a real each), IMSL_GOOD_DIGIT 10112 (int: digits of
//   f, sets the difference step), IMSL_MAX_ITN 10113, IMSL_MAX_GRAD 10114,
//   IMSL_MAX_FCN 10103 (int limits), IMSL_INIT_HESSIAN 10115 (int: 0 the
//   identity, 1 scaled by |f(x0)| and fscale), IMSL_FVALUE 10116 (address:
//   f at the minimum), IMSL_GRAD 10105 (function grad(n, x, g)).
float *imsl_f_min_uncon_multivar(float (*f)(int n, float *x), int n, imslx::OptionList options);
double *imsl_d_min_uncon_multivar(double (*f)(int n, double *x), int n, imslx::OptionList options);

enum : int {
  IMSL_GRAD = 10105,
  IMSL_XSCALE = 10106,
  IMSL_GOOD_DIGIT = 10112,
  IMSL_MIN_MAX_ITN = 10113,  // IMSL_MAX_ITN, named apart from the zeros' copy
  IMSL_MAX_GRAD = 10114,
  IMSL_INIT_HESSIAN = 10115,
  IMSL_GRAD_TOL_ADR = 11025,
  IMSL_STEP_TOL_ADR = 11026,
  IMSL_REL_FCN_TOL_ADR = 11027,
  IMSL_MAX_STEP_ADR = 11028,
  IMSL_FSCALE_ADR = 11029,
};

enum : int {
  IMSL_MIN_XGUESS = 10100,  // IMSL_XGUESS, named apart from the zeros' copy
  IMSL_STEP = 10010,
  IMSL_ERR_REL = 10011,
  IMSL_ERR_ABS = 10101,
  IMSL_MAX_FCN = 10103,
  IMSL_GRAD_TOL = 10108,
  IMSL_FVALUE = 10116,
  IMSL_GVALUE = 10117,
};

#endif

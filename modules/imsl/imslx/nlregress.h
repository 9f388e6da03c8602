// Nonlinear regression by a Levenberg-Marquardt trust-region method, and
// Lp-norm linear regression (least absolute values and least maximum value
// as linear programs).
#ifndef KWO_IMSLX_NLREGRESS_H
#define KWO_IMSLX_NLREGRESS_H

#include "imslx.h"

namespace imslx::nlregress {
enum : int {
  RETURN_USER = 14280,        // address: the p parameters
  THETA_GUESS = 15000,        // address: p starting values (default 0)
  THETA_SCALE = 15010,        // address: p positive scales (default 1)
  GRADIENT_EPS = 20009,       // address: the scaled gradient that stops (default eps^(1/3))
  STEP_EPS = 20010,           // address: the scaled step that stops (default eps^(2/3))
  SSE_REL_EPS = 20011,        // address: the relative reduction of SSE that stops (default eps^(2/3))
  SSE_ABS_EPS = 20012,        // address: the SSE that stops (default eps^2)
  MAX_STEP = 13090,           // address: the largest scaled step (default 1000 max(1, |D theta0|))
  INITIAL_TRUST_REGION = 20014,  // address: the first trust radius (default the length of the first step)
  TOLERANCE = 15050,          // address: the relative size below which R's diagonal counts as 0
  MAX_ITERATIONS = 12970,     // int (default 100)
  MAX_JACOBIAN_EVALUATIONS = 13000,  // int (default 400)
  MAX_SSE_EVALUATIONS = 13060,       // int (default 400)
  GOOD_DIGIT = 12030,         // int: the model's good digits, for finite differences (default all)
  DF = 11185,                 // address: receives the residual degrees of freedom
  R_RANK = 16070,             // address of an int: receives the rank of the Jacobian
  R_USER = 16069,             // address: receives the p x p upper triangular R of J's QR at the fit
  SSE = 14640,                // address: receives the residual sum of squares
  PREDICTED = 16080,          // address: receives the n fitted values
  RESIDUAL = 14220,           // address: receives the n residuals y - fitted
  JACOBIAN = 12520,           // function: the derivatives of the model with respect to the parameters
};
}  // namespace imslx::nlregress

// Least-squares fit of y_i to fcn(nind, x_i, p, theta) over n observations
// (x n x nind row-major). Without JACOBIAN the derivatives are forward
// differences. A NaN from fcn or jac stops the fit (the caller's function
// failed). Answers the parameters (malloc'd unless RETURN_USER).
float *imsls_f_nonlinear_regression(float (*fcn)(int, const float *, int, const float *), int p, int nind, int n,
                                    const float *x, const float *y, imslx::OptionList options);
double *imsls_d_nonlinear_regression(double (*fcn)(int, const double *, int, const double *), int p, int nind, int n,
                                     const double *x, const double *y, imslx::OptionList options);

namespace imslx::nlopt_fit {
enum : int {
  RETURN_USER = 14280,        // address: the p parameters
  THETA_GUESS = 15000,        // address: p starting values (default 0, moved inside the bounds)
  LOWER_BOUNDS = 20470,       // address: p lower bounds
  UPPER_BOUNDS = 20480,       // address: p upper bounds
  FREQUENCIES = 11790,        // address: n frequencies
  WEIGHTS = 15400,            // address: n weights
  ACC = 20491,                // address: the relative accuracy of the parameters (default sqrt eps)
  MAX_SSE_EVALUATIONS = 13060,  // int (default 400)
  SSE = 14640,                // address: receives the weighted residual sum of squares
  PREDICTED = 16080,          // address: receives the n fitted values
  RESIDUAL = 14220,           // address: receives the n residuals
  JACOBIAN = 12520,           // function: the model's derivatives, as for nonlinear regression
  LINEAR_CONSTRAINTS = 20540, // int m, int me, address: m x p matrix A, address: m values b: the
                              // first me rows a theta = b, the others a theta <= b
  GRADIENT = 20500,           // address: receives the p derivatives of SSE at the fit
  ACTIVE_CONSTRAINTS = 20520, // addresses: an int receiving the number of active constraints, m
                              // ints receiving their (0-based) rows, m values receiving their
                              // Lagrange multipliers
};
}  // namespace imslx::nlopt_fit

// Weighted least-squares fit of y_i to fcn(nind, x_i, p, theta) under
// bounds and linear constraints, by sequential quadratic programming
// (NLopt's SLSQP). A NaN from fcn or jac stops the fit.
float *imsls_f_nonlinear_optimization(float (*fcn)(int, const float *, int, const float *), int p, int nind, int n,
                                      const float *x, const float *y, imslx::OptionList options);
double *imsls_d_nonlinear_optimization(double (*fcn)(int, const double *, int, const double *), int p, int nind,
                                       int n, const double *x, const double *y, imslx::OptionList options);

namespace imslx::lnorm {
enum : int {
  METHOD_LAV = 30009,        // least absolute values (the default)
  METHOD_LLP = 30010,        // real p >= 1: least p-th powers, by iteratively reweighted least squares
  METHOD_LMV = 30011,        // least maximum value
  RETURN_USER = 14280,       // address: the coefficients (intercept first)
  TOLERANCE = 15040,         // real: the relative change of the criterion that stops (default 100 eps)
  EPS = 11370,               // real: residuals below it (relative to the largest) count as 0 in the
                             // reweighting (default 100 eps)
  WEIGHTS = 15400,           // address: n weights
  FREQUENCIES = 11790,       // address: n frequencies
  NO_INTERCEPT = 13350,
  RANK = 14110,              // address of an int
  ITERATIONS = 20681,        // address of an int: reweightings (Lp) or simplex iterations (LAV, LMV)
  N_ROWS_MISSING = 20400,    // address of an int: rows with NaN, left out
  SEA = 30012,               // address: the weighted sum of absolute residuals
  MAX_RESIDUAL = 30013,      // address: the largest absolute residual
  CRITERION = 30014,         // address: the minimised sum of weighted |residual|^p (p = 1 for LAV;
                             // the largest absolute residual for LMV)
  R_USER = 16069,            // address: D x D, the R of the weighted design's QR (with the final
                             // weights for Lp)
  DEGREES_OF_FREEDOM = 11140,  // address: observations minus rank
  RESIDUAL = 25580,          // address: n residuals (NaN for rows left out)
  SCALE = 14400,             // address: (criterion / degrees of freedom)^(1/p), the largest absolute
                             // residual for LMV
};
}  // namespace imslx::lnorm

// Linear regression of y on x (n x nind row-major) minimising a norm of the
// residuals; answers the coefficients (malloc'd unless RETURN_USER).
float *imsls_f_Lnorm_regression(int n, int nind, const float *x, const float *y, imslx::OptionList options);
double *imsls_d_Lnorm_regression(int n, int nind, const double *x, const double *y, imslx::OptionList options);

#endif

// ARMA(p, q) models: the fit by conditional least squares, and forecasts from
// a fitted model with their probability-limit deviations and psi weights.
//
// The model: z_t - mu = sum_i phi_i (z_{t-l_i} - mu) + a_t - sum_j theta_j
// a_{t-m_j}, with the autoregressive lags l_i (default 1..p) and moving-
// average lags m_j (default 1..q); the constant is mu (1 - sum phi_i). The
// fit minimises the sum of squares of a_t for t from the largest
// autoregressive lag on, with earlier a_t taken as 0, by Levenberg-
// Marquardt steps from the starting values (default: the series' mean,
// Yule-Walker autoregressive coefficients, moving-average coefficients 0).
// With backcasting, the series is first extended backwards: the residuals
// e_t of the time-reversed model (same coefficients) are run from the end
// of the series (0 after n - 1 - the largest autoregressive lag), then the
// backcasts w_t = sum_i phi_i w_{t+l_i} - sum_j theta_j e_{t+m_j} (w = z -
// mu, e_t = 0 for t < 0) for t = -1, -2, ..., at most maxbc of them, the
// last the first whose magnitude is at most the tolerance; the sum of
// squares then runs over the extended series from its largest
// autoregressive lag on.
// The method of moments instead takes the autoregressive coefficients from
// the extended Yule-Walker equations (autocovariances of lags q + l_i) and
// the moving-average ones (default lags only) by Newton's method on the
// autocovariances of the series filtered by them.
#ifndef KWO_IMSLX_ARMA_H
#define KWO_IMSLX_ARMA_H

#include "imslx.h"

enum : int {
  IMSL_ARMA_RETURN_USER = 14280,   // T* const, T* ar (p), T* ma (q): the estimates
  IMSL_ARMA_INITIAL_AR = 10110,    // T* (p): starting autoregressive coefficients
  IMSL_ARMA_INITIAL_MA = 13110,    // T* (q): starting moving-average coefficients
  IMSL_ARMA_LEAST_SQUARES = 10930, // no value: the fit by least squares (the method used)
  IMSL_ARMA_NO_CONSTANT = 13340,   // no value: mu is 0 and not estimated
  IMSL_ARMA_CONSTANT = 13180,      // no value: mu is estimated (the default; not with NO_CONSTANT)
  IMSL_ARMA_BACKCASTING = 20017,   // int maxbc (0: none), T* tolerance: the backcasts (see above)
  IMSL_ARMA_METHOD_OF_MOMENTS = 12700,  // no value: the estimates by the method of moments
  IMSL_ARMA_AR_LAGS = 20019,       // int* (p): the autoregressive lags
  IMSL_ARMA_MAX_ITERATIONS = 12970,// int: iterations allowed (default 200)
  IMSL_ARMA_MA_LAGS = 20018,       // int* (q): the moving-average lags
  IMSL_ARMA_RESIDUAL = 16055,      // T* (n - largest autoregressive lag): the a_t of the fit (of the
                                   // series' own times when backcasting)
  IMSL_ARMA_AUTOCOV = 14220,       // T* (p + q + 1): the series' autocovariances of lags 0..p+q
  IMSL_ARMA_SS_RESIDUAL = 14740,   // T*: the residual sum of squares (backcast times included)
  IMSL_ARMA_PARAM_EST_COV = 16053, // T* (k x k, k the parameters: [mu], phi, theta): their covariance,
                                   // sigma^2 (J'J)^-1 with J the residuals' Jacobian
  IMSL_ARMA_INFO = 16056,          // void**: receives the fitted model (free with imsl_free_allocated_memory)
  IMSL_ARMA_MEAN = 16051,          // T*: the starting value of mu
  // arma_forecast
  IMSL_ARMA_CONFIDENCE = 18000,       // T*: the confidence in percent of the deviations (default 95)
  IMSL_ARMA_BACKWARD_ORIGIN = 10210,  // int: forecasts also from that many earlier origins (default 0)
};

void imsls_f_arma(int n, const float *z, int p, int q, imslx::OptionList options);
void imsls_d_arma(int n, const double *z, int p, int q, imslx::OptionList options);

// Forecasts of leads 1..n_predict, row-major n_predict x (bo + 3): column j
// (0..bo) from the origin n - 1 - bo + j, column bo + 1 the deviations
// giving the probability limits, column bo + 2 the psi weights 1..n_predict.
// Options: IMSL_ARMA_RETURN_USER (T*: the table), CONFIDENCE, BACKWARD_ORIGIN.
void imsls_f_arma_forecast(const void *model, int n_predict, imslx::OptionList options);
void imsls_d_arma_forecast(const void *model, int n_predict, imslx::OptionList options);

#endif

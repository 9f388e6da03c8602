// Time series: differencing, the Box-Cox transformation, autocorrelations and
// partial autocorrelations, the portmanteau lack-of-fit test, GARCH fits and
// one step of the Kalman filter. Every result goes to an address given with
// IMSL_TS_RETURN_USER (14280); arrays are row-major.
#ifndef KWO_IMSLX_TSERIES_H
#define KWO_IMSLX_TSERIES_H

#include "imslx.h"

enum : int {
  IMSL_TS_RETURN_USER = 14280,
  // difference
  IMSL_TS_EXCLUDE_FIRST = 11540,  // no value: drop the lost values from the result
  IMSL_TS_FIRST_TO_NAN = 14500,   // no value: the lost values are NaN (the default)
  IMSL_TS_ORDERS = 12840,         // int* (n_differences): the order of each difference (default 1)
  IMSL_TS_N_LOST = 13620,         // int*: receives the number of lost values
  // box_cox_transform
  IMSL_TS_SHIFT = 14560,    // real: added to every value first (default 0)
  IMSL_TS_INVERSE = 25000,  // no value: the inverse transformation
  // autocorrelation
  IMSL_TS_ACV = 30045,         // T* (lagmax + 1): the autocovariances
  IMSL_TS_X_MEAN_OUT = 30006,  // T*: receives the mean used
  IMSL_TS_X_MEAN_IN = 30002,   // T*: the mean to use instead of the series' mean
  IMSL_TS_SEAC = 30004,        // T* (lagmax), int: standard errors of lags 1..lagmax by
                               // Bartlett's (1) or Moran's (2) formula
  // lack_of_fit
  IMSL_TS_LAGMIN = 30008,  // int: the first lag of the statistic (default 1)
  // garch
  IMSL_TS_MAX_SIGMA = 30043,  // real: upper bound of the constant (default 10)
  IMSL_TS_A = 30041,          // T*: receives the log-likelihood
  IMSL_TS_AIC = 30042,        // T*: receives Akaike's information criterion
  IMSL_TS_VAR = 30039,        // T* ((p+q+1)^2): the estimates' covariance matrix
  // kalman
  IMSL_TS_TOLERANCE = 15040,  // real: relative tolerance of the rank decision
  IMSL_TS_UPDATE = 25920,     // int ny, T* y (ny), T* z (ny x nb), T* r (ny x ny)
  IMSL_TS_T = 40015,          // T* (nb x nb): the transition matrix
  IMSL_TS_Q = 14000,          // T* (nb x nb): the state noise covariance (over sigma^2)
  IMSL_TS_V = 15380,          // T* (ny): receives the one-step prediction errors
  IMSL_TS_COVV = 40013,       // T* (ny x ny): receives their covariance (over sigma^2)
};

namespace imslx {
// The number of values differencing loses: the sum of period x order, or -1
// when a period is below 1, an order below 0 or the sum exceeds n.
long difference_lost(int n_differences, const int *periods, const int *orders, long n);
}  // namespace imslx

// Applies (1 - B^period[k])^order[k] for k = 0 .. n_differences - 1.
void imsls_f_difference(int n, const float *z, int n_differences, const int *periods, imslx::OptionList options);
void imsls_d_difference(int n, const double *z, int n_differences, const int *periods, imslx::OptionList options);

// log(z + shift) for power 0, else ((z + shift)^power - 1) / power.
void imsls_f_box_cox_transform(int n, const float *z, float power, imslx::OptionList options);
void imsls_d_box_cox_transform(int n, const double *z, double power, imslx::OptionList options);

// Autocorrelations of lags 0..lagmax (autocovariances with divisor n).
void imsls_f_autocorrelation(int n, const float *x, int lagmax, imslx::OptionList options);
void imsls_d_autocorrelation(int n, const double *x, int lagmax, imslx::OptionList options);

// Partial autocorrelations of lags 1..lagmax from autocorrelations cf of
// lags 0..lagmax (Durbin-Levinson).
void imsls_f_partial_autocorrelation(int lagmax, const float *cf, imslx::OptionList options);
void imsls_d_partial_autocorrelation(int lagmax, const double *cf, imslx::OptionList options);

// Ljung-Box statistic Q = n(n+2) sum r_k^2 / (n-k) over lags lagmin..lagmax
// of the residual autocorrelations cf (lags 0..lagmax) and its chi-squared
// p-value with lagmax - lagmin + 1 - npfree degrees of freedom: result [Q, p].
void imsls_f_lack_of_fit(int n, const float *cf, int npfree, int lagmax, imslx::OptionList options);
void imsls_d_lack_of_fit(int n, const double *cf, int npfree, int lagmax, imslx::OptionList options);

// GARCH(p, q) by maximum likelihood: y_t = s_t e_t with e_t standard normal,
// s_t^2 = a0 + sum_{i=1..p} b_i s_{t-i}^2 + sum_{j=1..q} a_j y_{t-j}^2. The
// result (and xguess) holds a0, then b_1..b_p, then a_1..a_q.
void imsls_f_garch(int p, int q, int m, const float *y, const float *xguess, imslx::OptionList options);
void imsls_d_garch(int p, int q, int m, const double *y, const double *xguess, imslx::OptionList options);

// One Kalman step: the optional update with an observation, then the
// optional prediction through the transition matrix. b, covb, n, ss and
// alndet carry the filter's state and are updated in place.
void imsls_f_kalman(int nb, float *b, float *covb, int *n, float *ss, float *alndet, imslx::OptionList options);
void imsls_d_kalman(int nb, double *b, double *covb, int *n, double *ss, double *alndet, imslx::OptionList options);

#endif

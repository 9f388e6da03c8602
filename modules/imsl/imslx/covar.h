// Covariance matrices of observations: plain, partial, pooled over groups
// and robust.
#ifndef KWO_IMSLX_COVAR_H
#define KWO_IMSLX_COVAR_H

#include "imslx.h"

// The nvar x nvar variance-covariance matrix (divisor n - 1) of the nobs x
// nvar observations x (row-major), or one of its relatives. Means first,
// then the cross products of the deviations, in double precision, both
// weighted by frequency x weight; n is the sum of the frequencies of the
// rows used (weights do not change it). A row with a NaN frequency or
// weight is left out and counted missing; a row with a NaN observation is
// counted missing and, by default, left out. Options:
// IMSL_COV_RETURN_USER 14280 (address: the matrix);
// IMSL_VARIANCE_COVARIANCE_MATRIX 11030 (the default),
// IMSL_CORRECTED_SSCP_MATRIX 11020 (the weighted cross products about the
// means), IMSL_CORRELATION_MATRIX 14820 or IMSL_STDEV_CORRELATION_MATRIX
// 15330 (correlations with the standard deviations on the diagonal): no
// value, one at most; a correlation with a zero variance, and any entry
// from fewer than two observations (one for the SSCP), is NaN;
// IMSL_COV_FREQUENCIES 11790 (address: nobs whole frequencies, default 1),
// IMSL_COV_WEIGHTS 15400 (address: nobs weights, default 1), neither
// negative, a row with 0 in either contributes nothing;
// IMSL_MISSING_VALUE_METHOD 16078 (int: 0 leaves out every row with a
// NaN observation, the default; 1 takes pairs: entry (j, k) uses the rows
// where variables j and k are both present, with the means, sums of
// squares and n of those rows);
// IMSL_MEANS_USER 13130 (address: nvar means, each variable's over the
// rows where it is present), IMSL_INCIDENCE_MATRIX 16082 (address: nvar x
// nvar ints, the n of each entry), IMSL_N_OBSERVATIONS 15640 (address of
// an int: the frequencies' sum over the rows used, those with at least one
// value present when taking pairs), IMSL_COV_SUM_WEIGHTS 20800 (address:
// the sum of frequency x weight over the same rows), IMSL_N_ROWS_MISSING
// 20400 (address of an int: the rows with a NaN). Fewer than two
// observations without a missing value, when leaving out rows, is an
// error.
float *imsls_f_covariances(int nobs, int nvar, const float *x, imslx::OptionList options);
double *imsls_d_covariances(int nobs, int nvar, const double *x, imslx::OptionList options);

// Partial covariances or correlations of the ndep dependent variables with
// the nind independent ones held fixed, from the (nind + ndep) square
// covariance or correlation matrix x (row-major; by default the first nind
// variables are the independent ones): S_dd - S_di S_ii^-1 S_id, or its
// correlations. Options: IMSL_COV_RETURN_USER 14280 (address: ndep x ndep),
// IMSL_PARTIAL_COV 20690 or IMSL_PARTIAL_CORR 20691 (the default; no value),
// IMSL_COV_TEST 20693 (int df of x, address of an int receiving the partial
// matrix's df - nind, address: ndep x ndep p-values of the t tests that a
// partial correlation is 0), IMSL_PARTIAL_INDICES 20443 (address: nind +
// ndep ints, 1 for an independent variable, 0 for a dependent one).
float *imsls_f_partial_covariances(int nind, int ndep, const float *x, imslx::OptionList options);
double *imsls_d_partial_covariances(int nind, int ndep, const double *x, imslx::OptionList options);

// The pooled covariance matrix of nvar variables over ngroups groups: the
// sum of the groups' weighted cross products about their means over the
// number of observations minus ngroups. x is nrow x (x_col_dim) row-major;
// a row with NaN in a column used is left out and counted missing. Options:
// IMSL_COV_RETURN_USER 14280 (address: nvar x nvar), IMSL_X_COL_DIM 15470
// (int, default nvar + 1), IMSL_X_INDICES 20443 (int group column, address
// of the nvar variable columns, int frequency column, int weight column,
// -1 for none; by default the group column is nvar, the variables 0 to
// nvar - 1, no frequencies or weights; groups are numbered 1 to ngroups),
// IMSL_GROUP_COUNTS_USER 12100 (address: ngroups ints, the frequencies'
// sums), IMSL_SUM_WEIGHTS_USER 20820 (address: ngroups sums of frequency
// times weight), IMSL_MEANS_USER 13130 (address: ngroups x nvar),
// IMSL_U_USER 15280 (address: nvar x nvar, the upper triangular R with
// R'R the matrix), IMSL_N_ROWS_MISSING 20400 (address of an int).
float *imsls_f_pooled_covariances(int nrow, int nvar, const float *x, int ngroups, imslx::OptionList options);
double *imsls_d_pooled_covariances(int nrow, int nvar, const double *x, int ngroups, imslx::OptionList options);

// A robust pooled covariance matrix and group means by Huber's M-estimator:
// an observation whose Mahalanobis distance d exceeds c, c^2 the quantile
// of the chi-squared distribution with nvar degrees of freedom at the given
// percentage, gets weight c / d; the means are the weighted means, the
// matrix the weighted cross products (weights squared) over the number of
// observations minus ngroups, divided by the consistency factor beta that
// makes it unbiased at the normal. Iterates from the classical estimates
// (IMSL_INIT_EST_MEAN 20830, the default), the medians and squared scaled
// interquartile ranges (IMSL_INIT_EST_MEDIAN 20840) or given ones
// (IMSL_INIT_EST_INPUT 20210: addresses of the ngroups x nvar means and the
// matrix) until the largest relative change is below the tolerance.
// Options: those of pooled_covariances, and IMSL_PERCENTAGE 13720 and
// IMSL_ROBUST_TOLERANCE 15040 (reals), IMSL_METHOD 25450 (int, 1: Huber's
// weights, the one method), IMSL_MAX_ITERATIONS 12970 (int, default 30),
// IMSL_ROBUST_STATS 20850 (three addresses: the iterations run, the last
// relative change, the number of observations with weight below 1),
// IMSL_BETA 20870 (address: the consistency factor).
float *imsls_f_robust_covariances(int nrow, int nvar, const float *x, int ngroups, imslx::OptionList options);
double *imsls_d_robust_covariances(int nrow, int nvar, const double *x, int ngroups, imslx::OptionList options);

enum : int {
  IMSL_COV_RETURN_USER = 14280,
  IMSL_VARIANCE_COVARIANCE_MATRIX = 11030,
  IMSL_CORRECTED_SSCP_MATRIX = 11020,
  IMSL_CORRELATION_MATRIX = 14820,
  IMSL_STDEV_CORRELATION_MATRIX = 15330,
  IMSL_COV_FREQUENCIES = 11790,
  IMSL_COV_WEIGHTS = 15400,
  IMSL_MISSING_VALUE_METHOD = 16078,
  IMSL_INCIDENCE_MATRIX = 16082,
  IMSL_N_OBSERVATIONS = 15640,
  IMSL_COV_SUM_WEIGHTS = 20800,
  IMSL_PARTIAL_COV = 20690,
  IMSL_PARTIAL_CORR = 20691,
  IMSL_COV_TEST = 20693,
  IMSL_PARTIAL_INDICES = 20443,
  IMSL_X_INDICES = 20443,
  IMSL_X_COL_DIM = 15470,
  IMSL_GROUP_COUNTS_USER = 12100,
  IMSL_SUM_WEIGHTS_USER = 20820,
  IMSL_MEANS_USER = 13130,
  IMSL_U_USER = 15280,
  IMSL_N_ROWS_MISSING = 20400,
  IMSL_PERCENTAGE = 13720,
  IMSL_ROBUST_TOLERANCE = 15040,
  IMSL_METHOD = 25450,
  IMSL_MAX_ITERATIONS = 12970,
  IMSL_ROBUST_STATS = 20850,
  IMSL_BETA = 20870,
  IMSL_INIT_EST_MEAN = 20830,
  IMSL_INIT_EST_MEDIAN = 20840,
  IMSL_INIT_EST_INPUT = 20210,
};

#endif

// Multiple linear regression by Householder QR, with a regression-information
// record that later calls predict from and test hypotheses on.
//
// The record is one malloc'd block (freed with imsl_free_allocated_memory)
// holding no outside pointers: a fixed part of 120 bytes, then eleven arrays
// of the element type whose addresses sit at offsets 32, 40, ..., 112. The
// fixed part: int32 n observations at 0, int32 rank at 4, int32 B (dependent
// variables) at 8, int32 D (coefficients) at 12, int32 1 with an intercept
// else 0 at 16. The arrays, in order (C = D minus the intercept flag):
//   coefficients B x D, residual sums of squares and cross products B x B,
//   (X'WX)^-1 D x D (W the row weights; rows and columns of a coefficient
//   not estimated are 0), D flags (1 for an estimated coefficient), standard errors
//   B x D, the means, minima and maxima of the C independent variables, the
//   residual degrees of freedom (B), the total sums of squares about the mean
//   (about zero without intercept) (B), the residual mean squares (B);
// then one element set to zero.
#ifndef KWO_IMSLX_REGRESS_H
#define KWO_IMSLX_REGRESS_H

#include <cstddef>

#include "imslx.h"

namespace imslx {
// Bytes of a record for B dependent variables, D coefficients and C
// independent variables with elements of size es.
inline std::size_t regression_record_bytes(long b, long d, long c, std::size_t es) {
  const long e = d * (d + 2 * b + 1) + b * (b + 3) + 3 * c;
  return 120 + static_cast<std::size_t>(e + 1) * es;
}
// Points the eleven addresses of a record at rec (of element size es) into
// the record itself, from its B, D and intercept fields.
void relink_regression_record(unsigned char *rec, std::size_t es);
}  // namespace imslx

// Fits y (n by B, row-major) on x (n by nind, row-major) by weighted least
// squares (weight times frequency per row; a row holding NaN is left out).
// A coefficient whose column depends linearly on the ones before it (its
// part orthogonal to them below the tolerance times its norm) is set to 0
// with a warning; the rank is the number estimated. Options:
//   IMSL_RETURN_USER 14280 (address: the B x D coefficients, intercept
//   first), IMSL_NO_INTERCEPT 13350 (no value), IMSL_N_DEPENDENT 20900 (int
//   B, default 1), IMSL_TOLERANCE 15050 (address of the tolerance, default
//   100 epsilon), IMSL_WEIGHTS 15400 and IMSL_FREQUENCIES 11790 (addresses
//   of n values: weights not negative, frequencies whole and not negative),
//   IMSL_ANOVA_TABLE_USER 10090 (address: B x 15, see below),
//   IMSL_RESIDUAL_USER 14220 (address: n x B residuals, NaN for rows left
//   out), IMSL_X_MEAN 15490 (address: the weighted means of the nind
//   variables), IMSL_COEF_COVARIANCES_USER 10700 (address: B x D x D),
//   IMSL_RANK 14110 (address of an int), IMSL_REGRESSION_INFO 14140
//   (address of a void*: receives the record).
// The analysis of variance of each dependent variable: degrees of freedom
// of the model, the error and the total; the sums of squares and mean
// squares of the model and the error and the total sum of squares (in the
// order model SS, error SS, total SS, model MS, error MS); F and its
// p-value; R-squared and adjusted R-squared in percent; the error's
// standard deviation; the weighted mean of y; the coefficient of variation
// in percent.
float *imsls_f_regression(int n, int nind, const float *x, const float *y, imslx::OptionList options);
double *imsls_d_regression(int n, int nind, const double *x, const double *y, imslx::OptionList options);

// Summaries of a record. Options: IMSL_COEF_T_TESTS_USER 10720 (address:
// B x D x 4: estimate, standard error, t, two-sided p-value; t and p are
// NaN for a coefficient not estimated), IMSL_COEF_VIF_USER 10740 (address:
// D variance inflation factors, 1 / (1 - R^2) of each variable regressed
// on the others; 0 for the intercept and a coefficient not estimated).
void imsls_f_regression_summary(const void *record, imslx::OptionList options);
void imsls_d_regression_summary(const void *record, imslx::OptionList options);

// Predicted values of the first dependent variable at the n rows of x (n by
// C) from a record, with intervals and, when the rows are observations of
// the fit with their y, case diagnostics. Options: IMSL_RETURN_USER 14280
// (address: n values), IMSL_WEIGHTS 15400 (address: n weights, default 1,
// scaling a new observation's variance by 1 / weight), IMSL_CONFIDENCE
// 18000 (address of the level in percent, default 95), IMSL_Y 15535
// (address: n observed values; the residual options need it),
// IMSL_SCHEFFE_CI_USER 14425, IMSL_POINTWISE_CI_POP_MEAN_USER 13830 and
// IMSL_POINTWISE_CI_NEW_SAMPLE_USER 13810 (two addresses each: the n lower
// and the n upper limits), IMSL_LEVERAGE_USER 12750, IMSL_RESIDUAL_USER
// 14220, IMSL_STANDARDIZED_RESIDUAL_USER 14760 (internally studentized),
// IMSL_DELETED_RESIDUAL_USER 11160 (externally studentized),
// IMSL_COOKSD_USER 11010 and IMSL_DFFITS_USER 11200 (addresses: n values).
float *imsls_f_regression_prediction(const void *record, int n, const float *x, imslx::OptionList options);
double *imsls_d_regression_prediction(const void *record, int n, const double *x, imslx::OptionList options);

// Polynomial regression of degree `degree` of y on x (n values each) by
// weighted orthogonal polynomials (Forsythe's recurrence). Options:
//   IMSL_RETURN_USER 14280 (address: the degree + 1 coefficients in powers
//   of x, constant first), IMSL_WEIGHTS 15400 (n), IMSL_SSQ_POLY_USER 14720
//   (address: degree x 4, each degree's sequential sum of squares: 1 degree
//   of freedom, the sum, F against the full fit's error, p-value),
//   IMSL_SSQ_LOF_USER 14690 (address: degree x 4, the lack-of-fit test of
//   the polynomial up to each degree against the pure error of repeated x:
//   degrees of freedom, sum, F, p-value; F and p NaN without pure error),
//   IMSL_ANOVA_TABLE_USER 10090 (15 values as in regression),
//   IMSL_RESIDUAL_USER 14220 (n), IMSL_X_MEAN 15490 and IMSL_X_VARIANCE
//   15520 (address of one value each: the weighted mean and variance of x),
//   IMSL_DF_PURE_ERROR 11210 and IMSL_SSQ_PURE_ERROR 14730 (address of one
//   value each), IMSL_POLY_REGRESSION_INFO 13840 (address of a void*:
//   receives the record). The record, with m = degree + 1 and element size
//   es: single precision: four array addresses at 32, 40, 48, 56, int32 m at
//   64, arrays from 72; double precision: addresses at 64, 72, 80, 88, int32
//   m at 96, arrays from 104. The arrays: the coefficients of the orthogonal
//   polynomials (m); the recurrence's a_1 .. a_degree (then a zero); the
//   weighted sums of squares of the polynomials (m) then the error sum of
//   squares; last the recurrence's b_1 .. b_(degree-1) followed by the
//   observations, residual degrees of freedom, residual mean square and
//   total sum of squares about the mean, padded with zeros to m + 3
//   (single) or m + 2 (double) elements.
float *imsls_f_poly_regression(int n, const float *x, const float *y, int degree, imslx::OptionList options);
double *imsls_d_poly_regression(int n, const double *x, const double *y, int degree, imslx::OptionList options);
// Predicted values at the n points x from a polynomial record; the options
// of regression prediction.
float *imsls_f_poly_prediction(const void *record, int n, const float *x, imslx::OptionList options);
double *imsls_d_poly_prediction(const void *record, int n, const double *x, imslx::OptionList options);

// Tests of linear hypotheses H beta U = G about a fitted record (beta the
// D x B coefficients). The error matrix is U' E U, E the record's residual
// sums of squares and cross products, with its residual degrees of freedom.
//
// The hypothesis matrix of sums of squares and cross products: with the
// nh x D matrix h, writes into *dfh the hypothesis's degrees of freedom
// (nh; h must be of full row rank) and returns (H b U - G)' (H V H')^-1
// (H b U - G), V the record's inverse matrix. Options:
// IMSL_RETURN_USER 14280 (address: nu x nu), IMSL_U 15180 (int nu, address
// of the B x nu matrix U; default the identity, nu = B), IMSL_G 20943
// (address: nh x nu; default 0).
float *imsls_f_hypothesis_scph(const void *record, int nh, const float *h, float *dfh, imslx::OptionList options);
double *imsls_d_hypothesis_scph(const void *record, int nh, const double *h, double *dfh, imslx::OptionList options);
// The multivariate tests of a hypothesis of dfh degrees of freedom with the
// nu x nu matrix scph, from the eigenvalues of (U'EU)^-1 scph: answers the
// p-value of Wilks' lambda. Options: IMSL_U 15180 (int nu, address of the
// B x nu U), and each of IMSL_WILKS 20950, IMSL_ROY 20951, IMSL_HOTELLING
// 20952, IMSL_PILLAI 20953 (two addresses: the statistic and its p-value,
// by the usual F approximations; Roy's an upper bound, exact for one
// variable or one degree of freedom).
float imsls_f_hypothesis_test(const void *record, float dfh, const float *scph, imslx::OptionList options);
double imsls_d_hypothesis_test(const void *record, double dfh, const double *scph, imslx::OptionList options);
// The completely testable part of the partial hypothesis Hp beta = Gp (nhp
// x D): the rows that involve only estimated coefficients and are linearly
// independent of the rows before them. Answers their number. Options:
// IMSL_GP 20944 (address: the nhp right-hand sides, default 0), IMSL_G_USER
// 20945 (address: receives their right-hand sides), IMSL_H_USER 20946
// (address: receives the rows, row-major, D each), IMSL_KEPT_USER 20947
// (address: nhp values, 1 for a row kept, 0 for one dropped).
int imsls_f_hypothesis_partial(const void *record, int nhp, const float *hp, imslx::OptionList options);
int imsls_d_hypothesis_partial(const void *record, int nhp, const double *hp, imslx::OptionList options);

namespace imslx {
// Bytes of a polynomial record of m coefficients.
inline std::size_t poly_record_bytes(long m, std::size_t es) {
  return es == 4 ? static_cast<std::size_t>(16 * m + 88) : static_cast<std::size_t>(32 * m + 128);
}
// Offset of the int32 m in a polynomial record.
inline std::size_t poly_count_offset(std::size_t es) { return es == 4 ? 64 : 96; }
// Points the four addresses of a polynomial record into the record.
void relink_poly_record(unsigned char *rec, std::size_t es);
}  // namespace imslx

enum : int {
  IMSL_ANOVA_TABLE_USER = 10090,
  IMSL_COEF_COVARIANCES_USER = 10700,
  IMSL_COEF_T_TESTS_USER = 10720,
  IMSL_COEF_VIF_USER = 10740,
  IMSL_COOKSD_USER = 11010,
  IMSL_DELETED_RESIDUAL_USER = 11160,
  IMSL_DFFITS_USER = 11200,
  IMSL_DF_PURE_ERROR = 11210,
  IMSL_FREQUENCIES = 11790,
  IMSL_LEVERAGE_USER = 12750,
  IMSL_NO_INTERCEPT = 13350,
  IMSL_POINTWISE_CI_NEW_SAMPLE_USER = 13810,
  IMSL_POINTWISE_CI_POP_MEAN_USER = 13830,
  IMSL_POLY_REGRESSION_INFO = 13840,
  IMSL_RANK = 14110,
  IMSL_REGRESSION_INFO = 14140,
  IMSL_RESIDUAL_USER = 14220,
  IMSL_RETURN_USER_STAT = 14280,
  IMSL_SCHEFFE_CI_USER = 14425,
  IMSL_SSQ_LOF_USER = 14690,
  IMSL_SSQ_POLY_USER = 14720,
  IMSL_SSQ_PURE_ERROR = 14730,
  IMSL_STANDARDIZED_RESIDUAL_USER = 14760,
  IMSL_TOLERANCE = 15050,
  IMSL_WEIGHTS = 15400,
  IMSL_X_MEAN = 15490,
  IMSL_X_VARIANCE = 15520,
  IMSL_Y = 15535,
  IMSL_CONFIDENCE = 18000,
  IMSL_N_DEPENDENT = 20900,
  IMSL_U = 15180,
  IMSL_G = 20943,
  IMSL_GP = 20944,
  IMSL_G_USER = 20945,
  IMSL_H_USER = 20946,
  IMSL_KEPT_USER = 20947,
  IMSL_WILKS = 20950,
  IMSL_ROY = 20951,
  IMSL_HOTELLING = 20952,
  IMSL_PILLAI = 20953,
};

#endif

// Multiple linear regression by Householder QR, with a regression-information
// record that later calls predict from.
//
// The record is one malloc'd block (freed with imsl_free_allocated_memory)
// holding no outside pointers: a fixed part of 120 bytes, then eleven arrays
// of the element type whose addresses sit at offsets 32, 40, ..., 112. The
// fixed part: int32 n observations at 0, int32 rank at 4, int32 B (dependent
// variables) at 8, int32 D (coefficients) at 12, int32 1 with an intercept
// else 0 at 16. The arrays, in order (C = D minus the intercept flag):
//   coefficients B x D, residual sums of squares and cross products B x B,
//   (X'X)^-1 D x D, D flags (1 for an estimated coefficient), standard errors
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

// Fits y (n by B, row-major) on x (n by nind, row-major). Options:
//   IMSL_RETURN_USER 14280 (address: the B x D coefficients, intercept
//   first), IMSL_NO_INTERCEPT 13350 (no value), IMSL_N_DEPENDENT 20900 (int
//   B, default 1), IMSL_REGRESSION_INFO 14140 (address of a void*: receives
//   the record).
float *imsls_f_regression(int n, int nind, const float *x, const float *y, imslx::OptionList options);
double *imsls_d_regression(int n, int nind, const double *x, const double *y, imslx::OptionList options);

// Predicted values of the first dependent variable at the n rows of x (n by
// C) from a record. Options: IMSL_RETURN_USER 14280.
float *imsls_f_regression_prediction(const void *record, int n, const float *x, imslx::OptionList options);
double *imsls_d_regression_prediction(const void *record, int n, const double *x, imslx::OptionList options);

// Polynomial regression of degree `degree` of y on x (n values each), as
// the multiple regression of y on x, x^2, ..., x^degree. Options:
//   IMSL_RETURN_USER 14280 (address: the degree + 1 coefficients, constant
//   first), IMSL_POLY_REGRESSION_INFO 13840 (address of a void*: receives
//   the record). The record, with m = degree + 1 and element size es:
//   single precision: four array addresses at 32, 40, 48, 56, int32 m at
//   64, arrays from 72; double precision: addresses at 64, 72, 80, 88,
//   int32 m at 96, arrays from 104. The arrays: coefficients (m), their
//   standard errors (m), the diagonal of (X'X)^-1 (m) then the residual sum
//   of squares, and last the observations, residual degrees of freedom,
//   residual mean square and total sum of squares about the mean, padded
//   with zeros to m + 3 (single) or m + 2 (double) elements.
float *imsls_f_poly_regression(int n, const float *x, const float *y, int degree, imslx::OptionList options);
double *imsls_d_poly_regression(int n, const double *x, const double *y, int degree, imslx::OptionList options);
// Predicted values at the n points x from a polynomial record. Options:
// IMSL_RETURN_USER 14280.
float *imsls_f_poly_prediction(const void *record, int n, const float *x, imslx::OptionList options);
double *imsls_d_poly_prediction(const void *record, int n, const double *x, imslx::OptionList options);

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
  IMSL_POLY_REGRESSION_INFO = 13840,
  IMSL_RETURN_USER_STAT = 14280,
  IMSL_NO_INTERCEPT = 13350,
  IMSL_N_DEPENDENT = 20900,
  IMSL_REGRESSION_INFO = 14140,
};

#endif

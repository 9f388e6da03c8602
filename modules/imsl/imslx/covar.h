// Covariance matrices of observations.
#ifndef KWO_IMSLX_COVAR_H
#define KWO_IMSLX_COVAR_H

#include "imslx.h"

// The nvar x nvar variance-covariance matrix (divisor nobs - 1) of the
// nobs x nvar observations x (row-major), by two passes in double
// precision. Options: IMSL_RETURN_USER 14280 (address: the matrix).
float *imsls_f_covariances(int nobs, int nvar, const float *x, imslx::OptionList options);
double *imsls_d_covariances(int nobs, int nvar, const double *x, imslx::OptionList options);

enum : int { IMSL_COV_RETURN_USER = 14280 };

#endif

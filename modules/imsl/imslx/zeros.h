// Zeros of functions, polynomials and systems.
//
// Callbacks: the functions the caller hands in are plain functions. A
// callback that cannot produce its value (its caller's own error) answers
// NaN (or fills its outputs with NaN); the layer stops at the first value
// that is not finite and reports it, so no error ever unwinds through the
// layer or the libraries under it.
#ifndef KWO_IMSLX_ZEROS_H
#define KWO_IMSLX_ZEROS_H

#include <complex>

#include "imslx.h"

// Real zeros of f by Muller's method with deflation. Options:
//   IMSL_RETURN_USER 10260 (address: the zeros), IMSL_NUM_ROOTS 10018 (int),
//   IMSL_ERR_REL_ADR 11035, IMSL_ERR_ABS_ADR 11036, IMSL_EPS_ADR 11023 and
//   IMSL_ETA_ADR 11024 (address of a real), IMSL_MAX_ITN 10113 (int),
//   IMSL_XGUESS 10100 (address: one guess per zero), IMSL_INFO 10099
//   (address: the iterations each zero took, int).
float *imsl_f_zeros_fcn(float (*f)(float), imslx::OptionList options);
double *imsl_d_zeros_fcn(double (*f)(double), imslx::OptionList options);

// The ndeg zeros of the polynomial coef[0] + coef[1] x + ... + coef[ndeg]
// x^ndeg. Options: IMSL_RETURN_USER 10260; IMSL_JENKINS_TRAUB 11082 (no
// value) chooses the eigenvalues of the companion matrix for real
// coefficients; the default is Laguerre's method with deflation and
// polishing.
std::complex<float> *imsl_f_zeros_poly(int ndeg, const float *coef, imslx::OptionList options);
std::complex<double> *imsl_d_zeros_poly(int ndeg, const double *coef, imslx::OptionList options);
std::complex<float> *imsl_c_zeros_poly(int ndeg, const std::complex<float> *coef, imslx::OptionList options);
std::complex<double> *imsl_z_zeros_poly(int ndeg, const std::complex<double> *coef, imslx::OptionList options);

// A zero of n functions of n variables (Powell's hybrid method, GSL).
// Options: IMSL_RETURN_USER 10260; IMSL_ERR_REL_ADR 11035; IMSL_MAX_ITN
// 10113; IMSL_XGUESS 10100 (address of n reals); IMSL_FNORM 10119 (address:
// receives the sum of the squared function values at the zero);
// IMSL_JACOBIAN 10118 (function jac(n, x, fjac), fjac row i the
// derivatives of f_i).
float *imsl_f_zeros_sys_eqn(void (*f)(int n, float *x, float *fx), int n, imslx::OptionList options);
double *imsl_d_zeros_sys_eqn(void (*f)(int n, double *x, double *fx), int n, imslx::OptionList options);

enum : int {
  IMSL_NUM_ROOTS = 10018,
  IMSL_MAX_ITN = 10113,
  IMSL_XGUESS = 10100,
  IMSL_INFO = 10099,
  IMSL_ERR_REL_ADR = 11035,
  IMSL_ERR_ABS_ADR = 11036,
  IMSL_EPS_ADR = 11023,
  IMSL_ETA_ADR = 11024,
  IMSL_JENKINS_TRAUB = 11082,
  IMSL_FNORM = 10119,
  IMSL_JACOBIAN = 10118,
};

#endif

// The inverse Laplace transform of a function of a complex variable.
//
// imsl_*_inverse_laplace(fcn, sigma0, n, t, options): f(t_i) for the n
// points, F = fcn given for Re s > sigma0 (the abscissa of convergence).
// De Hoog, Knight and Stokes' method: the Fourier series of
// e^(-gamma t) f(t) on [0, 2T) with T = bvalue * t_i / 2 (per point),
// gamma = sigma (when given) or sigma0 - ln(relerr) / (2 T), summed with
// 2 m + 1 values of F accelerated by the quotient-difference continued
// fraction. The single-precision function calls fcn with complex<float>.
// A value of fcn that is not finite (its caller's own error included)
// stops the work: MATH_ARG_OUT_OF_DOMAIN, terminal.
// Options (reals by value, outputs by address, n reals each):
//   IMSL_RETURN_USER 10260 (address of n results), IMSL_LAPLACE_RELERR
//   11124 (the relative accuracy asked for, default 1e-8, 1e-4 in single
//   precision), IMSL_LAPLACE_SIGMA 11125 (the abscissa used, above
//   sigma0; a value not above sigma0 chooses the default),
//   IMSL_LAPLACE_BVALUE 11126 (the period factor, default 2, at least 1),
//   IMSL_LAPLACE_TERMS 11127 (int m, 2 to 100, default 20, 12 in single
//   precision), and per point IMSL_LAPLACE_ERROR 11128 (the estimated
//   error: the change from the last term), IMSL_LAPLACE_GAMMA 11129 (the
//   abscissa used), IMSL_LAPLACE_PERIOD 11130 (T), IMSL_LAPLACE_EVALS
//   11131 (evaluations of fcn), IMSL_LAPLACE_LARGEST 11132 (the largest
//   |F| met), IMSL_LAPLACE_ROUNDOFF 11133 (the rounding error bound),
//   IMSL_LAPLACE_DISCRETIZATION 11134 (the bound e^(gamma t) e^(-2 T
//   (gamma - sigma0)) of the aliasing error), IMSL_LAPLACE_FACTOR 11135
//   (e^(gamma t) / T), IMSL_LAPLACE_STATUS 11136 (address of an int
//   pointer: n codes malloc'd, 0 accurate, 1 the accuracy not reached, 2
//   t_i not positive (f taken as 0), 3 e^(gamma t) overflows, 4 not
//   computed after a value of fcn that is not finite; freed with
//   imsl_free_allocated_memory).
#ifndef KWO_IMSLX_LAPLACE_H
#define KWO_IMSLX_LAPLACE_H

#include <complex>

#include "imslx.h"

enum : int { IMSL_LAPLACE_RELERR = 11124, IMSL_LAPLACE_SIGMA = 11125, IMSL_LAPLACE_BVALUE = 11126,
             IMSL_LAPLACE_TERMS = 11127, IMSL_LAPLACE_ERROR = 11128, IMSL_LAPLACE_GAMMA = 11129,
             IMSL_LAPLACE_PERIOD = 11130, IMSL_LAPLACE_EVALS = 11131, IMSL_LAPLACE_LARGEST = 11132,
             IMSL_LAPLACE_ROUNDOFF = 11133, IMSL_LAPLACE_DISCRETIZATION = 11134, IMSL_LAPLACE_FACTOR = 11135,
             IMSL_LAPLACE_STATUS = 11136 };

float *imsl_f_inverse_laplace(std::complex<float> (*fcn)(std::complex<float>), float sigma0, int n, const float *t,
                              imslx::OptionList options);
double *imsl_d_inverse_laplace(std::complex<double> (*fcn)(std::complex<double>), double sigma0, int n,
                               const double *t, imslx::OptionList options);

#endif

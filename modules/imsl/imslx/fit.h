// Fits with user functions and scattered-data interpolation.
//
// Callbacks are plain functions; one that cannot produce its value (its
// caller's own error) answers NaN, and the layer stops at the first value
// that is not finite and reports it (MATH_ARG_OUT_OF_DOMAIN, terminal), so
// no error unwinds through the layer or GSL.
//
// imsl_*_user_fcn_least_squares(fcn, nbasis, ndata, x, f, options): the
//   coefficients c_1 .. c_nbasis minimising sum_i w_i (f_i - [b] -
//   sum_k c_k fcn(k, x_i))^2, basis functions numbered from 1 (GSL's SVD
//   least squares: a rank-deficient basis gives the smallest coefficients).
//   Options: IMSL_RETURN_USER 10260 (address of nbasis reals), IMSL_WEIGHTS
//   10141 (address of ndata weights, not negative), IMSL_INTERCEPT 10144
//   (address of one real: a constant term b is fitted too and written
//   there), IMSL_SSE 10145 (address of one real: the weighted sum of squared
//   residuals).
// imsl_*_radial_scattered_fit(dim, n, x, f, num_centers, options): the
//   radial-basis fit s(p) = sum_j c_j phi(|p - z_j|) of the n data (x: dim
//   values per point) with num_centers centers z_j, minimising
//   sum_i w_i (f_i - s(x_i))^2 by SVD (or QR with IMSL_NO_SVD). Options:
//   IMSL_CENTERS 11067 (address of dim * num_centers reals; required: this
//   layer makes no centers of its own), IMSL_CENTERS_RATIO 11065 (address
//   of one real in [0, 1]) and IMSL_RANDOM_SEED 11068 (int, not negative),
//   which choose made centers and so take no part beside IMSL_CENTERS,
//   IMSL_SUPPLY_BASIS 11062 (the function phi, required), IMSL_SUPPLY_DELTA
//   11064 (address of one real: the delta kept in the fit), IMSL_WEIGHTS
//   10141 (address of n weights), IMSL_NO_SVD 11081. The fit has no extra
//   (polynomial) terms; it is one malloc'd block.
// imsl_*_radial_evaluate(n, x, fit, options): the fit at n points (dim
//   values each). Options: IMSL_RETURN_USER 10260 (address of n reals).
// imsl_*_scattered_2d_interp(ndata, xydata, fdata, nx, ny, xout, yout,
//   options): the interpolant of the data (xydata: x, y per point, 3 to
//   20000 of them, all distinct, not all on a line) on the grid of nx by ny points,
//   out[i * ny + j] at (xout_i, yout_j): linear on the triangles of the
//   data's Delaunay triangulation; outside their hull the triangle of the
//   nearest hull edge is continued. Options: IMSL_RETURN_USER 10260
//   (address of nx * ny reals).
#ifndef KWO_IMSLX_FIT_H
#define KWO_IMSLX_FIT_H

#include "imslx.h"

enum : int { IMSL_FIT_WEIGHTS = 10141, IMSL_INTERCEPT = 10144, IMSL_FIT_SSE = 10145, IMSL_SUPPLY_BASIS = 11062,
             IMSL_SUPPLY_DELTA = 11064, IMSL_CENTERS_RATIO = 11065, IMSL_CENTERS = 11067, IMSL_RANDOM_SEED = 11068,
             IMSL_NO_SVD = 11081 };

template <typename T>
struct Imsl_radial_fit {
  int dimension;
  int num_centers;
  int extra_terms;
  T *centers;
  T *coefficients;
  T (*radial_function)(T);
  T delta;
};
using Imsl_f_radial = Imsl_radial_fit<float>;
using Imsl_d_radial = Imsl_radial_fit<double>;

float *imsl_f_user_fcn_least_squares(float (*fcn)(int, float), int nbasis, int ndata, const float *x, const float *f,
                                     imslx::OptionList options);
double *imsl_d_user_fcn_least_squares(double (*fcn)(int, double), int nbasis, int ndata, const double *x,
                                      const double *f, imslx::OptionList options);
Imsl_f_radial *imsl_f_radial_scattered_fit(int dim, int n, const float *x, const float *f, int num_centers,
                                           imslx::OptionList options);
Imsl_d_radial *imsl_d_radial_scattered_fit(int dim, int n, const double *x, const double *f, int num_centers,
                                           imslx::OptionList options);
float *imsl_f_radial_evaluate(int n, const float *x, const Imsl_f_radial *fit, imslx::OptionList options);
double *imsl_d_radial_evaluate(int n, const double *x, const Imsl_d_radial *fit, imslx::OptionList options);
float *imsl_f_scattered_2d_interp(int ndata, const float *xydata, const float *fdata, int nx, int ny,
                                  const float *xout, const float *yout, imslx::OptionList options);
double *imsl_d_scattered_2d_interp(int ndata, const double *xydata, const double *fdata, int nx, int ny,
                                   const double *xout, const double *yout, imslx::OptionList options);

#endif

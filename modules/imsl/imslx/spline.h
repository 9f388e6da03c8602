// B-spline knots and interpolation in one dimension.
//
// The spline record (its field order is fixed: the procedures read it):
// domain dimension, target dimension, then per domain dimension the order,
// the number of coefficients and the number of knots, the knot arrays (one
// per domain dimension) and the coefficient arrays (one per target
// component). The record and all its arrays are one malloc'd block, freed
// with imsl_free_allocated_memory.
//
// imsl_*_spline_knots(n, x, options): the knots for interpolating n data at
//   the abscissae x (any order, distinct) with a spline of order k: k knots
//   at each end, the interior ones at data points (k even) or halfway
//   between two (k odd). Options: IMSL_ORDER 10036 (int, default 4),
//   IMSL_RETURN_USER 10260 (address of n + k reals), IMSL_OPT 10037 and
//   IMSL_OPT_ITMAX 10148 (int) are refused as not available.
// imsl_*_spline_interp(n, x, f, options): the spline of order k with those
//   knots (or the ones given) through the n data. Options: IMSL_ORDER 10036
//   (int), IMSL_KNOTS 10035 (address of n + k nondecreasing reals).
// imsl_*_spline_least_squares(n, x, f, m, options): the least-squares spline
//   of order k with m coefficients (k <= m <= n) to the n data; its knots
//   are k at each end of the data's range and m - k equally spaced between,
//   or the ones given. Options: IMSL_ORDER 10036 (int), IMSL_KNOTS 10035
//   (address of m + k nondecreasing reals).
// imsl_*_spline_create(d, target, order, num_coef, options): a record of
//   one domain and one target dimension with zeroed knots (order + num_coef)
//   and coefficients (num_coef); no options.
// imsl_*_spline_value(x, sp, options): the spline's value at x, or with
//   IMSL_DERIV 10028 (int) its derivative of that order; IMSL_GRID 11051
//   (int n, address of n points, address of n results) evaluates at n
//   points into the results (the answer is then 0). Outside the knots'
//   span the end pieces are continued.
// imsl_*_spline_integral(a, b, sp): the integral from a to b.
#ifndef KWO_IMSLX_SPLINE_H
#define KWO_IMSLX_SPLINE_H

#include "imslx.h"

enum : int { IMSL_SPLINE_KNOTS_OPT = 10035, IMSL_SPLINE_ORDER = 10036, IMSL_SPLINE_OPT = 10037,
             IMSL_SPLINE_OPT_ITMAX = 10148, IMSL_SPLINE_DERIV = 10028, IMSL_SPLINE_GRID = 11051 };

template <typename T>
struct Imsl_spline_record {
  int domain_dim;
  int target_dim;
  int *order;
  int *num_coef;
  int *num_knots;
  T **knots;
  T **coef;
};
using Imsl_f_spline = Imsl_spline_record<float>;
using Imsl_d_spline = Imsl_spline_record<double>;

namespace imslx {

float *imsl_f_spline_knots(int n, const float *x, OptionList options);
double *imsl_d_spline_knots(int n, const double *x, OptionList options);
Imsl_f_spline *imsl_f_spline_interp(int n, const float *x, const float *f, OptionList options);
Imsl_d_spline *imsl_d_spline_interp(int n, const double *x, const double *f, OptionList options);
Imsl_f_spline *imsl_f_spline_least_squares(int n, const float *x, const float *f, int m, OptionList options);
Imsl_d_spline *imsl_d_spline_least_squares(int n, const double *x, const double *f, int m, OptionList options);
Imsl_f_spline *imsl_f_spline_create(int d, int target, const int *order, const int *num_coef, OptionList options);
Imsl_d_spline *imsl_d_spline_create(int d, int target, const int *order, const int *num_coef, OptionList options);
float imsl_f_spline_value(float x, const Imsl_f_spline *sp, OptionList options);
double imsl_d_spline_value(double x, const Imsl_d_spline *sp, OptionList options);
float imsl_f_spline_integral(float a, float b, const Imsl_f_spline *sp);
double imsl_d_spline_integral(double a, double b, const Imsl_d_spline *sp);

// The value of the spline of order k with knots t (n + k) and coefficients c
// (n) at x; the polynomial piece of the knot interval holding x (the last
// one at the right end) is continued outside [t[k-1], t[n]].
double spline_point(int k, int n, const double *t, const double *c, double x);
// Its derivative of order m (0: the value).
double spline_derivative(int k, int n, const double *t, const double *c, double x, int m);

}  // namespace imslx

#endif

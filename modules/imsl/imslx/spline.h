// Splines: B-spline knots, interpolation and least squares in one and two
// dimensions, cubic splines as piecewise polynomials, and data smoothing.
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
//   IMSL_WEIGHTS 10141 (address of n weights, not negative), IMSL_SSE 10145
//   (address of one real: the weighted sum of squared residuals);
//   IMSL_OPTIMIZE 10143 (optimum knots) is refused as not available.
// imsl_*_spline_create(d, target, order, num_coef, options): a record of
//   one or two domain dimensions and one target dimension with zeroed knots
//   (order + num_coef per dimension) and coefficients (the product of the
//   num_coef); no options.
//
// Two dimensions: data on the grid of nx abscissae x and ny ordinates y,
// f[i * ny + j] = f(x_i, y_j); coefficients alike, coef[i * my + j] for
// B_i(x) B_j(y).
// imsl_*_spline_2d_interp(nx, x, ny, y, f, options): the tensor-product
//   spline through the grid data. Options: IMSL_ORDER 10036 (int kx, int ky),
//   IMSL_KNOTS 10035 (addresses of nx + kx and ny + ky knots).
// imsl_*_spline_2d_least_squares(nx, x, ny, y, f, mx, my, options): the
//   least-squares tensor-product spline with mx by my coefficients (knots
//   as in one dimension). Options: IMSL_ORDER 10036 (int, int), IMSL_KNOTS
//   10035 (two addresses), IMSL_WEIGHTS 10141 (addresses of nx and ny
//   weights, each datum weighted by their product), IMSL_SSE 10145 (address
//   of one real).
// imsl_*_spline_2d_value(x, y, sp, options): the value at (x, y), or with
//   IMSL_DERIV 10028 (int, int) the partial derivative of those orders;
//   IMSL_GRID 11051 (int nx, address of nx points, int ny, address of ny
//   points, address of nx * ny results, out[i * ny + j]) evaluates on a
//   grid (the answer is then 0).
// imsl_*_spline_2d_integral(a, b, c, d, sp): the integral over [a, b] x
//   [c, d].
//
// Piecewise polynomials (cubic splines), records of Imsl_ppoly_record:
// imsl_*_cub_spline_interp_e_cnd(n, x, f, options): the cubic spline
//   through the n data (any order, distinct). Options: IMSL_LEFT 11009 and
//   IMSL_RIGHT 11010 (address of an int: 0 not-a-knot, 1 first derivative,
//   2 second derivative given; address of the derivative's value),
//   IMSL_PERIODIC 10030 (periodic; the last value should equal the first, a
//   warning otherwise). Not-a-knot at both ends by default; two data give
//   the line, three with not-a-knot ends the parabola.
// imsl_*_cub_spline_interp_shape(n, x, f, options): Akima's interpolant
//   (no overshoot near jumps; two slopes continued linearly beyond each
//   end), or with IMSL_CONCAVE 10029 a cubic spline keeping the data's
//   convexity: the not-a-knot spline's slopes moved least (in the sum of
//   squares, by SLSQP in at most IMSL_CONCAVE_ITMAX 10149 evaluations,
//   default 200) so that on each interval where the data bend the same way
//   at both ends (or at one, the data being straight at the other) the
//   spline bends that way throughout; at most 300 data. When no such
//   slopes exist a warning says so and the not-a-knot spline is returned.
// imsl_*_cub_spline_value(x, pp, options): like spline_value; the end
//   pieces are continued outside the breakpoints.
// imsl_*_cub_spline_integral(a, b, pp): the integral from a to b.
// imsl_*_ppoly_create(d, target, order, num_breakpoints, options): a zeroed
//   record of one domain dimension (order * num_breakpoints coefficients).
//
// imsl_*_spline_lsq_constrained(n, x, f, m, ncon, constraints, options):
//   the spline of order k with m coefficients (k <= m <= n, m <= 300)
//   minimising
//   sum_i w_i (f_i - s(x_i))^2 under ncon constraints, five reals each
//   (x, d, type, bl, bu): the derivative of order d (0 to k - 1) at x
//   equals bl (type 1), is at most bu (2), at least bl (3) or between them
//   (4). The first nhard constraints hold exactly (SLSQP, NLopt); each later
//   (soft) one adds 1e6 * max w_i times its squared violation to the sum.
//   Knots as in spline_least_squares; the data and the constraints' x must
//   lie within their span. Options: IMSL_NHARD 11080 (int, 0 to ncon,
//   default ncon), IMSL_ORDER 10036, IMSL_KNOTS 10035, IMSL_WEIGHTS 10141.
//   Constraints no spline meets are a fatal error
//   (MATH_INCONSISTENT_CONSTRAINTS).
//
// imsl_*_smooth_1d_data(n, x, y, options): y with isolated errors
//   replaced. Each datum is compared with the cubic through its four
//   nearest neighbours (two on each side where there are); the datum that
//   departs most, by more than the distance, is replaced by that cubic's
//   value, and this repeats. It ends after the given number of passes, when
//   no datum departs by more than the distance, or when the largest
//   departure falls below the stopping value. Options: IMSL_RETURN_USER
//   10260 (address of n results), IMSL_SMOOTH_ITMAX 10016 (int, passes,
//   default 500), IMSL_SMOOTH_DISTANCE 12001 (real, default 1),
//   IMSL_SMOOTH_STOP 12002 (real, default 0).
// imsl_*_spline_value(x, sp, options): the spline's value at x, or with
//   IMSL_DERIV 10028 (int) its derivative of that order; IMSL_GRID 11051
//   (int n, address of n points, address of n results) evaluates at n
//   points into the results (the answer is then 0). Outside the knots'
//   span the end pieces are continued.
// imsl_*_spline_integral(a, b, sp): the integral from a to b.
#ifndef KWO_IMSLX_SPLINE_H
#define KWO_IMSLX_SPLINE_H

#include "imslx.h"

enum : int { IMSL_WEIGHTS = 10141, IMSL_OPTIMIZE = 10143, IMSL_SSE = 10145, IMSL_LEFT = 11009, IMSL_RIGHT = 11010,
             IMSL_PERIODIC = 10030, IMSL_CONCAVE = 10029, IMSL_CONCAVE_ITMAX = 10149, IMSL_SMOOTH_ITMAX = 10016,
             IMSL_SMOOTH_DISTANCE = 12001, IMSL_SMOOTH_STOP = 12002, IMSL_NHARD = 11080 };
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
  static void set_arrays(Imsl_spline_record *r, int *lengths, T **seq, T **coef) {
    r->num_knots = lengths;
    r->knots = seq;
    r->coef = coef;
  }
};
// The piecewise-polynomial record: the same fields in the same order, with
// breakpoints for knots. Its coefficients are order values per breakpoint:
// coef[0][k * i + j] is the j-th derivative at breakpoint i from the right
// (at the last breakpoint, from the left), so the piece on [b_i, b_i+1] is
// the sum of c_ij (x - b_i)^j / j!.
template <typename T>
struct Imsl_ppoly_record {
  int domain_dim;
  int target_dim;
  int *order;
  int *num_coef;
  int *num_breakpoints;
  T **breakpoints;
  T **coef;
  static void set_arrays(Imsl_ppoly_record *r, int *lengths, T **seq, T **coef) {
    r->num_breakpoints = lengths;
    r->breakpoints = seq;
    r->coef = coef;
  }
};
using Imsl_f_ppoly = Imsl_ppoly_record<float>;
using Imsl_d_ppoly = Imsl_ppoly_record<double>;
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

Imsl_f_spline *imsl_f_spline_2d_interp(int nx, const float *x, int ny, const float *y, const float *f,
                                      OptionList options);
Imsl_d_spline *imsl_d_spline_2d_interp(int nx, const double *x, int ny, const double *y, const double *f,
                                      OptionList options);
Imsl_f_spline *imsl_f_spline_2d_least_squares(int nx, const float *x, int ny, const float *y, const float *f, int mx,
                                             int my, OptionList options);
Imsl_d_spline *imsl_d_spline_2d_least_squares(int nx, const double *x, int ny, const double *y, const double *f,
                                             int mx, int my, OptionList options);
float imsl_f_spline_2d_value(float x, float y, const Imsl_f_spline *sp, OptionList options);
double imsl_d_spline_2d_value(double x, double y, const Imsl_d_spline *sp, OptionList options);
float imsl_f_spline_2d_integral(float a, float b, float c, float d, const Imsl_f_spline *sp);
double imsl_d_spline_2d_integral(double a, double b, double c, double d, const Imsl_d_spline *sp);

Imsl_f_ppoly *imsl_f_cub_spline_interp_e_cnd(int n, const float *x, const float *f, OptionList options);
Imsl_d_ppoly *imsl_d_cub_spline_interp_e_cnd(int n, const double *x, const double *f, OptionList options);
Imsl_f_ppoly *imsl_f_cub_spline_interp_shape(int n, const float *x, const float *f, OptionList options);
Imsl_d_ppoly *imsl_d_cub_spline_interp_shape(int n, const double *x, const double *f, OptionList options);
float imsl_f_cub_spline_value(float x, const Imsl_f_ppoly *pp, OptionList options);
double imsl_d_cub_spline_value(double x, const Imsl_d_ppoly *pp, OptionList options);
float imsl_f_cub_spline_integral(float a, float b, const Imsl_f_ppoly *pp);
double imsl_d_cub_spline_integral(double a, double b, const Imsl_d_ppoly *pp);
Imsl_f_ppoly *imsl_f_ppoly_create(int d, int target, const int *order, const int *num_breakpoints, OptionList options);
Imsl_d_ppoly *imsl_d_ppoly_create(int d, int target, const int *order, const int *num_breakpoints, OptionList options);

Imsl_f_spline *imsl_f_spline_lsq_constrained(int n, const float *x, const float *f, int m, int ncon,
                                             const float *constraints, OptionList options);
Imsl_d_spline *imsl_d_spline_lsq_constrained(int n, const double *x, const double *f, int m, int ncon,
                                             const double *constraints, OptionList options);

float *imsl_f_smooth_1d_data(int n, const float *x, const float *y, OptionList options);
double *imsl_d_smooth_1d_data(int n, const double *x, const double *y, OptionList options);

// The value of the spline of order k with knots t (n + k) and coefficients c
// (n) at x; the polynomial piece of the knot interval holding x (the last
// one at the right end) is continued outside [t[k-1], t[n]].
double spline_point(int k, int n, const double *t, const double *c, double x);
// Its derivative of order m (0: the value).
double spline_derivative(int k, int n, const double *t, const double *c, double x, int m);

}  // namespace imslx

#endif

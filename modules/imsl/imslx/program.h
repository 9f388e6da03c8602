// Linear, quadratic and constrained programming, and nonlinear least
// squares with optional bounds.
//
// Linear programs go to GLPK's simplex method (terminal output off, its
// error hook answered inside the layer); quadratic programs, linearly
// constrained minimisation and general nonlinear programs to NLopt's SLSQP;
// least squares to a Levenberg-Marquardt method of the layer's own that
// keeps bounded variables inside their box by projection.
//
// Callbacks are plain functions. A callback that cannot produce its value
// answers NaN (or sets its failure flag); the layer stops at the first such
// value (forcing the library it runs to stop) and reports a fatal error, so
// nothing unwinds through the layer, GLPK or NLopt.
#ifndef KWO_IMSLX_PROGRAM_H
#define KWO_IMSLX_PROGRAM_H

#include "imslx.h"

// min c'x over x in R^n subject to m constraints on the rows of a (m by n,
// row-major) and the bounds of x. Row i is, by its constraint type:
// 0 a_i x = b_i, 1 a_i x <= b_i, 2 a_i x >= b_i, 3 b_i <= a_i x <= bu_i.
// Options:
//   IMSL_RETURN_USER 10260 (address: x, n reals), IMSL_LP_MAX_ITN 10113
//   (int: simplex iterations, default 10000), IMSL_CONSTR_TYPE 10121
//   (address: m ints, default all 0), IMSL_UPPER_LIMIT 10122 (address: m
//   reals bu, read for rows of type 3), IMSL_LOWER_BOUND 10123 (address: n
//   reals; default 0; a bound of 1e30 or more means none),
//   IMSL_UPPER_BOUND 10124 (address: n reals; default none; a bound of
//   -1e30 or less means none), IMSL_DUAL 10126 (address: m reals, the dual
//   values: the change of the optimum per unit change of b_i), IMSL_OBJ
//   10125 (address: the optimal value).
// An infeasible or unbounded problem is a fatal error; the iteration limit a
// fatal error with the last point.
float *imsl_f_lin_prog(int m, int n, const float *a, const float *b, const float *c, imslx::OptionList options);
double *imsl_d_lin_prog(int m, int n, const double *a, const double *b, const double *c,
                        imslx::OptionList options);

// min g'x + x'hx/2 subject to a_i x = b_i for the first meq rows of a (m by
// n) and a_i x >= b_i for the others. When h (n by n, symmetric) is not
// positive definite, a multiple of the identity is added to it first (a
// warning). Options:
//   IMSL_RETURN_USER 10260 (address: x), IMSL_ADD_TO_DIAG_H 10131 (address:
//   receives the multiple added, 0 when none), IMSL_DUAL 10126 (address: m
//   reals, the Lagrange multipliers of the rows), IMSL_OBJ 10125 (address:
//   the optimal value).
// Inconsistent constraints are a fatal error.
float *imsl_f_quadratic_prog(int m, int n, int meq, const float *a, const float *b, const float *g, const float *h,
                             imslx::OptionList options);
double *imsl_d_quadratic_prog(int m, int n, int meq, const double *a, const double *b, const double *g,
                              const double *h, imslx::OptionList options);

// min f(x) subject to a_i x = b_i for the first neq of the ncon rows of a
// (ncon by nvar), a_i x <= b_i for the others, and xlb <= x <= xub. f is
// fcn(n, x, &value). Without a gradient function, central differences.
// Options:
//   IMSL_RETURN_USER 10260 (address: x), IMSL_XGUESS 10100 (address: nvar
//   reals, default the bounds' middle, clipped), IMSL_MAX_FCN 10103 (int,
//   default 400), IMSL_TOLERANCE_ADR 11003 (address of a real: the
//   accuracy asked of x and of the constraints, default sqrt(eps)),
//   IMSL_ACTIVE_CONSTRAINTS_USER 11142 (address: ncon + 2 nvar ints, the
//   1-based indices of the active constraints, general rows first, then
//   ncon + j for a bound on x_j), IMSL_NUMBER_ACTIVE_CONSTRAINTS 11141
//   (address: one int), IMSL_LAGRANGE_MULTIPLIERS_USER 11144 (address:
//   ncon + 2 nvar reals, the multiplier of each active constraint, in the
//   order of the indices), IMSL_OBJ 10125 (address: f at the minimum),
//   IMSL_GRADIENT 10250 (function grad(n, x, g)).
float *imsl_f_min_con_gen_lin(void (*fcn)(int, float *, float *), int nvar, int ncon, int neq, const float *a,
                              const float *b, const float *xlb, const float *xub, imslx::OptionList options);
double *imsl_d_min_con_gen_lin(void (*fcn)(int, double *, double *), int nvar, int ncon, int neq, const double *a,
                               const double *b, const double *xlb, const double *xub, imslx::OptionList options);

// min f(x) subject to g_j(x) = 0 for j = 1..meq, g_j(x) >= 0 for j =
// meq+1..m, and the bounds. fcn(n, x, which, &value, &flag) answers f for
// which = 0 and g_which otherwise; a flag other than 0 says the value could
// not be computed (a fatal error). ibtype: 0 xlb and xub as given, 1 all
// x >= 0, 2 all x <= 0, 3 every variable bounded as the first. Without a
// gradient routine, differences (forward, central or a fourth-order rule).
// Options:
//   IMSL_RETURN_USER 10260 (address: x), IMSL_XGUESS 10100 (address: n
//   reals), IMSL_XSCALE 10106 (address: n reals, the typical size of x),
//   IMSL_DIFFTYPE 13009 (int 1, 2 or 3), IMSL_EPSDIF_ADR 13010 (relative
//   difference step), IMSL_EPSFCN_ADR 13011 (relative error of the function
//   values: widens the difference step), IMSL_TAUBND_ADR 13012 (how far a
//   difference step may cross a bound), IMSL_DEL0_ADR 13013,
//   IMSL_SMALLW_ADR 13014, IMSL_DELMIN_ADR 13015 (how far a constraint may
//   be violated at the answer, default sqrt(eps)), IMSL_SCFMAX_ADR 13016,
//   IMSL_TAU0_ADR 13017 (each an address of a real), IMSL_NLP_ITMAX 10016
//   (int, default 200), IMSL_OBJ 10125 (address), IMSL_GRADIENT 10250
//   (function grad(n, x, which, g)).
// DEL0, SMALLW, SCFMAX and TAU0 tune the penalty steering of other SQP
// methods; SLSQP has none: they are checked to be positive and otherwise
// have no effect.
float *imsl_f_constrained_nlp(void (*fcn)(int, float *, int, float *, int *), int m, int meq, int n, int ibtype,
                              const float *xlb, const float *xub, imslx::OptionList options);
double *imsl_d_constrained_nlp(void (*fcn)(int, double *, int, double *, int *), int m, int meq, int n, int ibtype,
                               const double *xlb, const double *xub, imslx::OptionList options);

// min ||f(x)||^2 / 2 for f(m, n, x, fx) with m >= n residuals; the bounded
// form keeps xlb <= x <= xub (ibtype as for constrained_nlp). Without a
// Jacobian, forward differences. Options:
//   IMSL_RETURN_USER 10260 (address: x), IMSL_XGUESS 10100 (address: n
//   reals, default 0), IMSL_XSCALE 10106 (address: n reals), IMSL_FSCALE
//   10107 (address: m reals, weights of the residuals in the gradient
//   test), IMSL_STEP_TOL_ADR 11026, IMSL_REL_FCN_TOL_ADR 11027,
//   IMSL_MAX_STEP_ADR 11028, IMSL_ABS_FCN_TOL_ADR 11029, IMSL_LSQ_GRAD_TOL_ADR
//   11033, IMSL_INIT_TRUST_REGION_ADR 11034, IMSL_LSQ_TOLERANCE_ADR 11003
//   (rank tolerance) (each an address of a real), IMSL_GOOD_DIGIT 10112,
//   IMSL_MAX_ITN 10113, IMSL_MAX_JACOBIAN 10291, IMSL_MAX_FCN 10103 (ints),
//   IMSL_INTERN_SCALE 10292 (no value: scale x by the Jacobian's column
//   norms), IMSL_JTJ_INVERSE_USER 10294 (address: n by n reals, the inverse
//   of J'J at the answer), IMSL_FVEC_USER 10296 (address: m reals, the
//   residuals), IMSL_RANK 10299 (address: one int, the rank of J),
//   IMSL_FJAC_USER 10049 (address: m by n reals, the Jacobian),
//   IMSL_JACOBIAN 10118 (function jac(m, n, x, fjac), fjac m by n row-major).
float *imsl_f_nonlin_least_squares(void (*fcn)(int, int, float *, float *), int m, int n, imslx::OptionList options);
double *imsl_d_nonlin_least_squares(void (*fcn)(int, int, double *, double *), int m, int n,
                                    imslx::OptionList options);
float *imsl_f_bounded_least_squares(void (*fcn)(int, int, float *, float *), int m, int n, int ibtype,
                                    const float *xlb, const float *xub, imslx::OptionList options);
double *imsl_d_bounded_least_squares(void (*fcn)(int, int, double *, double *), int m, int n, int ibtype,
                                     const double *xlb, const double *xub, imslx::OptionList options);

enum : int {
  IMSL_LP_MAX_ITN = 10113,
  IMSL_CONSTR_TYPE = 10121,
  IMSL_UPPER_LIMIT = 10122,
  IMSL_LOWER_BOUND = 10123,
  IMSL_UPPER_BOUND = 10124,
  IMSL_OBJ = 10125,
  IMSL_DUAL = 10126,
  IMSL_ADD_TO_DIAG_H = 10131,
  IMSL_PROG_XGUESS = 10100,
  IMSL_PROG_XSCALE = 10106,
  IMSL_PROG_MAX_FCN = 10103,
  IMSL_TOLERANCE_ADR = 11003,
  IMSL_NUMBER_ACTIVE_CONSTRAINTS = 11141,
  IMSL_ACTIVE_CONSTRAINTS_USER = 11142,
  IMSL_LAGRANGE_MULTIPLIERS_USER = 11144,
  IMSL_GRADIENT = 10250,
  IMSL_NLP_ITMAX = 10016,
  IMSL_DIFFTYPE = 13009,
  IMSL_EPSDIF_ADR = 13010,
  IMSL_EPSFCN_ADR = 13011,
  IMSL_TAUBND_ADR = 13012,
  IMSL_DEL0_ADR = 13013,
  IMSL_SMALLW_ADR = 13014,
  IMSL_DELMIN_ADR = 13015,
  IMSL_SCFMAX_ADR = 13016,
  IMSL_TAU0_ADR = 13017,
  IMSL_LSQ_FSCALE = 10107,
  IMSL_LSQ_STEP_TOL_ADR = 11026,
  IMSL_LSQ_REL_FCN_TOL_ADR = 11027,
  IMSL_LSQ_MAX_STEP_ADR = 11028,
  IMSL_ABS_FCN_TOL_ADR = 11029,
  IMSL_LSQ_GRAD_TOL_ADR = 11033,
  IMSL_INIT_TRUST_REGION_ADR = 11034,
  IMSL_LSQ_GOOD_DIGIT = 10112,
  IMSL_LSQ_MAX_ITN = 10113,
  IMSL_MAX_JACOBIAN = 10291,
  IMSL_INTERN_SCALE = 10292,
  IMSL_JTJ_INVERSE_USER = 10294,
  IMSL_FVEC_USER = 10296,
  IMSL_RANK = 10299,
  IMSL_FJAC_USER = 10049,
  IMSL_JACOBIAN = 10118,
};

#endif

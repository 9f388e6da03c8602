// Differential equations: initial-value problems stepped from point to
// point, the method of lines for partial differential equations in one
// space variable, and the Poisson problem u_xx + u_yy + c u = f on a
// rectangle.
#ifndef KWO_IMSLX_ODE_H
#define KWO_IMSLX_ODE_H

#include "imslx.h"

enum : int { IMSL_ORDER = 10036 };

// ---- Initial-value problems y' = f(t, y) ----
//
// imsl_*_ode_runge_kutta_mgr(task, &state, options) and
// imsl_*_ode_adams_gear_mgr(task, &state, options): task 1 makes a state
// with the options (state null on an error), task 3 releases it (no
// options). The integrators imsl_*_ode_runge_kutta / _adams_gear(neq, &t,
// tend, y, state, fcn) advance y from t to tend (t becomes tend) with
// fcn(neq, t, y, yprime); every call of one state must have the same neq
// (at most 2000 for Gear's method, which keeps a dense Jacobian).
// Runge-Kutta: Verner's embedded pair of orders 5 and 6 (the sixth-order
// solution advancing) as a GSL step type; Adams-Gear:
// GSL's variable-order multistep Adams (method 1) or backward
// differentiation (Gear, method 2) formulas. The local error of each step
// is kept below tol * (scale + |y_i|) (norm 0), tol * scale (norm 1) or
// tol * (floor * scale + |y_i|) (norm 2) in every component.
// Options (reals by address, in the state's precision):
//   IMSL_ODE_FLOOR 11017 (real, default 1), IMSL_ODE_HINIT 11018 (real,
//   the first step, default 1e-2 tol times the first span), IMSL_ODE_HMAX
//   11019 (real),
//   IMSL_ODE_HMIN 11020 (real), IMSL_ODE_SCALE 11021 (real, default 1),
//   IMSL_ODE_TOL 11022 (real, default 1e-6, 1e-4 in single precision),
//   IMSL_ODE_INORM 10071 (int 0 to 2), IMSL_ODE_MAX_STEPS 10077 (int, steps
//   per integrator call, default 500000), IMSL_ODE_MAX_FCN 10078 (int,
//   evaluations of fcn per call, default none), IMSL_ODE_NSTEP 10081 and
//   IMSL_ODE_NFCN 10082 (address of an int: the steps and evaluations of
//   the last integrator call); Adams-Gear only: IMSL_ODE_METHOD 10309 (int,
//   1 Adams, 2 Gear, default 2), IMSL_ODE_MITER 10310 (int, Gear: 1 the
//   user Jacobian, 2 a finite-difference one; default 1 with a Jacobian,
//   else 2), IMSL_ODE_ORDER_MAX 10311 (int: only the method's own highest
//   order, 12 for Adams and 5 for Gear, is available), IMSL_ODE_NFCNJ 10312
//   (address of an int: Jacobian evaluations of the last call),
//   IMSL_ODE_JACOBIAN 10118 (function jac(neq, t, y, yprime, dfdy): yprime
//   is f(t, y), dfdy[i * neq + j] = df_i/dy_j).
// A step that fails (step size below the minimum, too many steps or
// evaluations, a value of fcn that is not finite) is a fatal error (or
// terminal for the value), reported by the integrator; y then holds the
// solution where the integration stopped and t that point.
enum : int { IMSL_ODE_FLOOR = 11017, IMSL_ODE_HINIT = 11018, IMSL_ODE_HMAX = 11019, IMSL_ODE_HMIN = 11020,
             IMSL_ODE_SCALE = 11021, IMSL_ODE_TOL = 11022, IMSL_ODE_INORM = 10071, IMSL_ODE_MAX_STEPS = 10077,
             IMSL_ODE_MAX_FCN = 10078, IMSL_ODE_NSTEP = 10081, IMSL_ODE_NFCN = 10082, IMSL_ODE_METHOD = 10309,
             IMSL_ODE_MITER = 10310, IMSL_ODE_ORDER_MAX = 10311, IMSL_ODE_NFCNJ = 10312, IMSL_ODE_JACOBIAN = 10118 };
using imsl_f_ode_fcn = void (*)(int neq, float t, float *y, float *yprime);
using imsl_d_ode_fcn = void (*)(int neq, double t, double *y, double *yprime);
using imsl_f_ode_jac = void (*)(int neq, float t, float *y, float *yprime, float *dfdy);
using imsl_d_ode_jac = void (*)(int neq, double t, double *y, double *yprime, double *dfdy);
void imsl_f_ode_runge_kutta_mgr(int task, void **state, imslx::OptionList options);
void imsl_d_ode_runge_kutta_mgr(int task, void **state, imslx::OptionList options);
void imsl_f_ode_adams_gear_mgr(int task, void **state, imslx::OptionList options);
void imsl_d_ode_adams_gear_mgr(int task, void **state, imslx::OptionList options);
void imsl_f_ode_runge_kutta(int neq, float *t, float tend, float *y, void *state, imsl_f_ode_fcn fcn);
void imsl_d_ode_runge_kutta(int neq, double *t, double tend, double *y, void *state, imsl_d_ode_fcn fcn);
void imsl_f_ode_adams_gear(int neq, float *t, float tend, float *y, void *state, imsl_f_ode_fcn fcn);
void imsl_d_ode_adams_gear(int neq, double *t, double tend, double *y, void *state, imsl_d_ode_fcn fcn);

// ---- The method of lines: npdes equations u_t = f(x, t, u, u_x, u_xx) ----
//
// imsl_*_pde_method_of_lines_mgr(task, &state, options): task 1 makes a
// state, task 3 releases it. Options: IMSL_PDE_TOL 10072 (real, default
// 1e-6, 1e-4 in single precision), IMSL_PDE_HINIT 10073 (real, the first
// time step, 0 for the default), IMSL_PDE_DERIVATIVES 11151 (address of
// npdes * nx reals: after each integrator call, u_x at the breakpoints).
// imsl_*_pde_method_of_lines(npdes, &t, tend, nx, x, y, state, fcn, bc):
// advances y (y[i * nx + j] = u_i(x_j), nx >= 3 increasing breakpoints)
// from t to tend. fcn(npdes, x, t, u, ux, uxx, ut) gives the time
// derivatives at one point; bc(npdes, x, t, alpha, beta, gamma) the
// boundary conditions alpha_i u_i + beta_i u_x,i = gamma_i at x = x_0 and
// x = x_nx-1. The space derivatives are second-order differences on the
// breakpoints (one-sided through the boundary condition at the ends); a
// component with beta_i = 0 at an end holds gamma_i / alpha_i there. The
// resulting system is integrated by GSL's backward differentiation
// formulas with a finite-difference Jacobian, the error of each step kept
// below tol * (1 + |y|). Failures are reported as for the initial-value
// problems above.
enum : int { IMSL_PDE_TOL = 10072, IMSL_PDE_HINIT = 10073, IMSL_PDE_DERIVATIVES = 11151 };
using imsl_f_pde_fcn = void (*)(int npdes, float x, float t, float *u, float *ux, float *uxx, float *ut);
using imsl_d_pde_fcn = void (*)(int npdes, double x, double t, double *u, double *ux, double *uxx, double *ut);
using imsl_f_pde_bc = void (*)(int npdes, float x, float t, float *alpha, float *beta, float *gamma);
using imsl_d_pde_bc = void (*)(int npdes, double x, double t, double *alpha, double *beta, double *gamma);
void imsl_f_pde_method_of_lines_mgr(int task, void **state, imslx::OptionList options);
void imsl_d_pde_method_of_lines_mgr(int task, void **state, imslx::OptionList options);
void imsl_f_pde_method_of_lines(int npdes, float *t, float tend, int nx, const float *x, float *y, void *state,
                                imsl_f_pde_fcn fcn, imsl_f_pde_bc bc);
void imsl_d_pde_method_of_lines(int npdes, double *t, double tend, int nx, const double *x, double *y, void *state,
                                imsl_d_pde_fcn fcn, imsl_d_pde_bc bc);

// ---- The Poisson problem ----
// Right-hand side f(x, y) and boundary values g(side, x, y); sides are
// numbered 0 right (x = bx), 1 bottom (y = ay), 2 left (x = ax), 3 top
// (y = by). bc_type[side]: 1 Dirichlet (u = g), 2 Neumann (g is du/dx on
// the right and left sides, du/dy on the bottom and top), 3 periodic (the
// opposite side must be periodic too; u at the far side equals u at the
// near one). The solution on the nx x ny grid (nx, ny >= 3, the rectangle's
// corners included) is returned row-major, u[i * ny + j] = u(x_i, y_j), by
// the five-point difference equations solved with a sparse LU
// factorisation. Options: IMSL_ORDER (integer: 2; another order is
// refused), IMSL_RETURN_USER (address: nx * ny values). A singular problem
// (Neumann or periodic on every side with c = 0) is MATH_SINGULAR_MATRIX,
// fatal.
using imsl_f_poisson_rhs = float (*)(float x, float y);
using imsl_f_poisson_bc = float (*)(int side, float x, float y);
using imsl_d_poisson_rhs = double (*)(double x, double y);
using imsl_d_poisson_bc = double (*)(int side, double x, double y);
float *imsl_f_fast_poisson_2d(imsl_f_poisson_rhs rhs, imsl_f_poisson_bc bc, float c, int nx, int ny, float ax,
                              float bx, float ay, float by, const int bc_type[4], imslx::OptionList options);
double *imsl_d_fast_poisson_2d(imsl_d_poisson_rhs rhs, imsl_d_poisson_bc bc, double c, int nx, int ny, double ax,
                               double bx, double ay, double by, const int bc_type[4], imslx::OptionList options);

#endif

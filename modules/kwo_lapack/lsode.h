// The LSODAR integrator behind LSODE: variable-order, variable-step
// integration of dy/dt = f(t, y) in Nordsieck history form, starting with the
// Adams methods (orders 1..12) and switching automatically to and from the
// BDF methods (orders 1..5), with root finding on constraint functions g.
//
// The state of one integration lives in one Lsodar object, so a derivative
// function may start an integration of its own; only the two counters of
// repeated same-time calls and repeated illegal input are process-wide.
// Work-array positions count from 1, as in the published algorithm.
#ifndef KWO_LAPACK_LSODE_H
#define KWO_LAPACK_LSODE_H

#include <cstdint>

#include "kwo.h"

namespace kwo_lapack {

KWO_VARIABLE *lsode(int argc, KWO_VARIABLE *argv[], char *argk);

namespace ode {

using ode_int = int64_t;

// The user's routines, each called with the caller's context.
struct OdeRoutines {
  void *ctx = nullptr;
  // dy/dt at (t, y) into dydt.
  void (*f)(void *ctx, ode_int neq, double t, double *y, double *dydt) = nullptr;
  // df_i/dy_j into jm, column-major with rows rows (the band rows for a band Jacobian).
  void (*jac)(void *ctx, ode_int neq, double t, double *y, ode_int ml, ode_int mu, double *jm, ode_int rows) = nullptr;
  // The ng constraint values at (t, y) into gout.
  void (*g)(void *ctx, ode_int neq, double t, double *y, ode_int ng, double *gout) = nullptr;
};

// The two counters that act across integrations.
extern ode_int lsodar_same_time_calls;
extern ode_int lsodar_illegal_count;

// One diagnostic line: text, then "   %d" per integer and "   %e" per real.
// Level 2 is fatal (long jump); others are suppressed while quiet is set.
void ode_message(const char *text, int level, int quiet, int int_count, ode_int i1, ode_int i2, int real_count,
                 double r1, double r2);

class Lsodar {
 public:
  explicit Lsodar(const OdeRoutines &routines) : fn_(routines) {}

  // One call of the driver; the arguments as the published interface has them
  // (rtol and atol scalars or vectors by itol).
  void run(ode_int neq, double *y, double *t, double tout, ode_int itol, const double *rtol, const double *atol,
           ode_int itask, ode_int *istate, ode_int iopt, double *rwork, ode_int lrw, ode_int *iwork, ode_int liw,
           ode_int jt, ode_int ng, ode_int *root_flags, int quiet);

  // The k-th derivative of the interpolating polynomial at t (flag 0, -1 bad
  // k, -2 bad t); valid after a successful step.
  int intdy(double t, ode_int k, const double *history, ode_int history_rows, double *result);

 private:
  const OdeRoutines fn_;
  double *rwork_ = nullptr;
  ode_int *iwork_ = nullptr;
  int quiet_ = 0;
  double &RW(ode_int i) { return rwork_[i - 1]; }
  ode_int &IW(ode_int i) { return iwork_[i - 1]; }
  double *column(ode_int j) { return &RW(at_history) + (j - 1) * history_rows; }
  void message(const char *text, int ni = 0, ode_int i1 = 0, ode_int i2 = 0, int nr = 0, double r1 = 0,
               double r2 = 0) {
    ode_message(text, 0, quiet_, ni, i1, i2, nr, r1, r2);
  }
  void fatal_abort();

  // lsodar_state
  double conv_coef = 0, conv_rate = 0, coef[14] = {}, coef_table[12][13] = {}, test_table[12][3] = {};
  double h_prev = 0, rh_max = 0, rc_change_max = 0.3, coef0_prev = 1, h = 0, hmin = 0, hmax_inv = 0, hu = 0;
  double matrix_h_ratio = 0, tcur = 0, unit_roundoff = 0;
  ode_int initialised = 0, at_history = 0, at_weights = 0, at_correction = 0, at_saved_f = 0, at_matrix = 0;
  ode_int at_pivots = 1, mxstep = 500, mxhnil = 10, tiny_step_count = 0, nst_at_call = 0, history_rows = 0;
  ode_int steps_to_change = 0, refresh_matrix = 0, max_columns = 0, order_rows = 0, nst_at_matrix = 0;
  ode_int conv_fail_kind = 0, matrix_error = 0, solve_error = 0, matrix_current = 0, start_mode = 0;
  ode_int step_result = 0, columns = 0, method = 1, iteration = 0, max_order = 0, max_corrections = 3;
  ode_int matrix_age_max = 20, max_conv_fails = 10, n = 0, order = 0, nst = 0, f_evals = 0, matrix_evals = 0;
  ode_int order_used = 0;
  // lsodar_switch_state
  double t_switch = 0, lipschitz_est = 0, lipschitz_last = 0, switch_ratio = 5, adams_err_const[12] = {};
  double bdf_err_const[5] = {}, matrix_norm = 0;
  ode_int rwork_short = 0, iwork_short = 0, ixpr = 0, switch_countdown = 0, stability_limited = 0, jac_kind = 0;
  ode_int method_used = 0, mxordn = 12, mxords = 5;
  // lsodar_root_state
  double falsi_weight = 1, t_trial = 0, t_left = 0, t_last = 0, tout_copy = 0;
  ode_int at_g_left = 0, at_g_right = 0, at_g_trial = 0, root_index = 0, last_side = 0, root_found = 0;
  ode_int itask_copy = 0, ng_copy = 0, g_evals = 0;
  // Band widths of jt 4 and 5.
  ode_int ml = 0, mu = 0;

  // The step and what it calls (lsode_step.cpp).
  void ode_step(double *y);
  void ode_coefficients(ode_int meth);
  void ode_iteration_matrix(double *y, double *f_work);
  void ode_linear_solve(double *x);
  void f(double t, double *y, double *dydt) { fn_.f(fn_.ctx, n, t, y, dydt); }

  // Root finding (lsode_driver.cpp).
  int ode_root_check(int mode, double *y, ode_int *root_flags);
  int ode_root_find(double root_tol, int *jflag, double *x0, double *x1, double *g0, double *g1, double *gx,
                    double *x, ode_int *root_flags);
};

double ode_max_norm(ode_int n, const double *v, const double *w);
void ode_error_weights(ode_int n, ode_int itol, const double *rtol, const double *atol, const double *state,
                       double *ewt);

}  // namespace ode
}  // namespace kwo_lapack

#endif

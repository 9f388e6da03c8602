#!/usr/bin/env bash
# MATHSTAT_171 (initial-value problems reported point by point) against
# scipy.integrate.solve_ivp on the same problems, by the Runge-Kutta pair
# and by Adams and Gear with and without the Jacobian; then the per-step
# counts, the failures (errors in the user functions with their own text,
# wrong element counts, step failures raised as fatal errors with the later
# rows left as they were, refused options) and the argument checks.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
fn() { printf 'function %s, %s\n%s\nend\n' "$1" "$2" "$3" >"$work/$1.pro"; }
fn ode_decay "t, y" "  return, [-0.5d * y[0], y[0] - y[1], 0.3d * y[1] - 0.2d * y[2] * t]"
fn ode_vdp "t, y" "  return, [y[1], (1 - y[0]^2) * y[1] - y[0]]"
fn ode_rober "t, y" "  return, [-0.04d * y[0] + 1d4 * y[1] * y[2], 0.04d * y[0] - 1d4 * y[1] * y[2] - 3d7 * y[1]^2, 3d7 * y[1]^2]"
# Row i holds the derivatives of f_i.
fn ode_rober_jac "t, y, yp" "  return, [[-0.04d, 1d4 * y[2], 1d4 * y[1]], [0.04d, -1d4 * y[2] - 6d7 * y[1], -1d4 * y[1]], [0d, 6d7 * y[1], 0]]"
fn ode_bad "t, y" "  return, y * no_such_variable"
fn ode_badj "t, y, yp" "  return, y * no_such_variable"
fn ode_long "t, y" "  return, [y, 1]"
fn ode_blow "t, y" "  return, y^2"
fn ode_nest "t, y" "  q = 7L & w = dblarr(1, 2) & MATHSTAT_171, 5L, q, [0d, 1], [1d], 'ode_exp', 2L, 1L, u7, u8, u9, u10, u11, u12, u13, u14, u15, u16, u17, u18, u19, u20, 1, u22, u23, w
  return, -y * w[1] / exp(1d)"
fn ode_exp "t, y" "  return, y"
make_cases make_ode.py
run_cases 16 "!path = '$work:' + !path"

flat() { session "!path = '$work:' + !path" "$@" | tr '\n' ' ' | tr -s ' '; }
call() {  # TYPE-ARGS: the call with points p, start y0, function fn, nt, neq; options in o7.. and rk
  echo "MATHSTAT_171, 5L, s, p, y0, fn, nt, neq, o7, o8, o9, o10, jac, o12, o13, o14, o15, o16, o17, nf, o19, ns, rk, o22, o23, r"
}
pre="s = 7L & p = [0d, 1, 2, 3] & y0 = [1d, 0, 2] & fn = 'ode_decay' & nt = 4L & neq = 3L & r = dblarr(3, 4) + 9 & nf = lonarr(7) - 1 & ns = lonarr(4) - 1"
# The counts: nt = 3 with argument 19 writes elements 1 to 4 of argument 18
# and 1 to 2 of argument 20; nt = 1 makes no step and writes row 0 only.
out=$(flat "$pre & nt = 3L & o19 = 1 & $(call)" "print, 'counts', s, nf[0], nf[1] gt 0, nf[3] gt 0, nf[5], ns[0], ns[1] gt 0, ns[2] gt 0, ns[3]")
expect "per-step counts" "counts 0 -1 1 1 -1 -1 1 1 -1" "$out"
out=$(flat "$pre & nt = 1L & $(call)" "print, 'one', s, r[*, 0], r[0, 1], nf[1], ns[1]")
expect "one point: the start only" "one 0 1.0+ 0.0+ 2.0+ 9.0+ -1 -1" "$out"
out=$(flat "$pre & fn = 'ode_nest' & y0 = [2d] & neq = 1L & r = dblarr(4) & rk = 1 & $(call)" "print, 'nested', s, max(abs(r - 2 * exp(-p))) lt 1e-5")
expect "an ODE solved inside a right-hand side" "nested 0 1" "$out"
# Failures inside the user functions: their own text, the state released,
# the session goes on; the rows written so far stay.
out=$(flat "$pre & fn = 'ode_bad' & $(call)" "print, 'after', s, r[0, 0], r[0, 1], r[0, 2]")
expect "error in the right-hand side" "Variable is undefined: NO_SUCH_VARIABLE" "$out"
expect "rows 0 and 1 (its seed) written, later rows kept" "after 7 1.0+ 1.0+ 9.0+" "$out"
out=$(flat "$pre & fn = 'ode_long' & rk = 1 & $(call)" "print, 'after', s")
expect "one value too many" "Incorrect number of elements for user-supplied routine" "$out"
out=$(flat "$pre & jac = 'ode_badj' & o15 = 2L & $(call)" "print, 'after', s")
expect "error in the Jacobian" "Variable is undefined: NO_SUCH_VARIABLE" "$out"
out=$(flat "$pre & fn = 'no_such_fn' & $(call)" "print, 'after', s")
expect "an undefined right-hand side" "NO_SUCH_FN" "$out"
# A solution that blows up at t = 1: a fatal error after the loop, status
# 0, row 2 where the integration stopped, row 3 kept.
out=$(flat "$pre & fn = 'ode_blow' & y0 = [1d] & neq = 1L & p = [0d, 0.5, 2, 3] & r = dblarr(4) + 9 & rk = 1 & $(call)" "print, 'blow', s, abs(r[1] - 2) lt 1e-5, r[2] gt 1e6, r[3]")
expect "step failure is fatal" "IMSL_ODE: Fatal error: MATH_NO_CONVERGENCE: The step size became too small" "$out"
expect "status 0, later rows kept" "blow 0 1 1 9.0+" "$out"
out=$(flat "$pre & o14 = 3L & rk = 1 & $(call)" "print, 'steps', s, r[0, 2]")
expect "too many steps" "IMSL_ODE: Fatal error: MATH_MAX_EVALS_EXCEEDED: The largest number of steps" "$out"
expect "too many steps: later rows kept" "steps 0 9.0+" "$out"
out=$(flat "$pre & o15 = 2L & rk = 1 & $(call)" "print, 'opt', s")
expect "the method is no Runge-Kutta option" "IMSL_ODE: Terminal error: MATH_UNKNOWN_OPTION: The option code 10309" "$out"
out=$(flat "$pre & o13 = 1L & $(call)" "print, 'opt', s")
expect "user Jacobian without one" "needs a Jacobian function" "$out"
out=$(flat "$pre & o16 = 4L & $(call)" "print, 'opt', s")
expect "order limit" "Only the method's own highest order" "$out"
# attempt STATEMENT for refused
attempt() { flat "$pre & $1" "print, 'kept', s, r[0, 0], nf[0], ns[0]"; }
kept="kept 7 9.0+ -1 -1"
refused "short solution array" "r = dblarr(11) + 9 & $(call)" "argument 24 \\(solutions\\) must hold at least 12"
refused "float start" "y0 = [1., 0, 2] & $(call)" "argument 3 \\(initial values\\) must be of type DOUBLE"
refused "short step counts" "ns = lonarr(3) - 1 & $(call)" "argument 20 \\(steps\\) must hold at least 4"
refused "short evaluation counts" "o19 = 1 & nf = lonarr(6) - 1 & $(call)" "argument 18 \\(evaluations\\) must hold at least 7"
refused "float tolerance" "o7 = [1e-6] & $(call)" "argument 7 \\(setting\\) must be of type DOUBLE"
refused "no function named" "fn = '' & $(call)" "argument 4 \\(right-hand side\\) names no function"
finish

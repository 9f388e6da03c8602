#!/usr/bin/env bash
# Nonlinear regression with a model written in the language (MATHSTAT_165)
# against scipy.optimize.least_squares: parameters, SSE, fitted values,
# residuals, R (up to the signs of its rows) and the degrees of freedom,
# with and without a derivative function; then the callback errors and the
# refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases - <<'PY'
import sys
import numpy as np
from scipy import optimize
sys.path.insert(0, sys.argv[2])
from stat_literals import arr, case_file
w = case_file(sys.argv[1], "function decay, x, t\n  return, t[0] * exp(-t[1] * x[0]) + t[2]\nend", "function decay_d, x, t\n  e = exp(-t[1] * x[0])\n  return, [e, -t[0] * x[0] * e, 1d]\nend", "function decay_f, x, t\n  return, t[0] * exp(-t[1] * x[0]) + t[2]\nend", "function plane, x, t\n  return, t[0] + t[1] * x[0] + t[2] * x[1] * x[1]\nend")
rng = np.random.default_rng(165)
x = np.linspace(0, 4, 25)
y = 2.5 * np.exp(-1.3 * x) + 0.5 + rng.normal(scale=0.02, size=x.size)
f = lambda t: t[0] * np.exp(-t[1] * x) + t[2]
res = optimize.least_squares(lambda t: y - f(t), [1, 1, 0], method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15)
t = res.x
fit = f(t)
J = np.column_stack([np.exp(-t[1] * x), -t[0] * x * np.exp(-t[1] * x), np.ones_like(x)])
Rq = np.linalg.qr(J, mode="r")
sse = ((y - fit) ** 2).sum()
for label, jac in (("differences", "''"), ("derivatives", "'decay_d'")):
    w("p = dblarr(3) & df = 0d & rk = 0L & ss = 0d & pr = dblarr(25) & rs = dblarr(25) & r = dblarr(9)")
    w("MATHSTAT_165, 5L, s, 'decay', 3L, %s, %s, 1L, 25L, u8, u9, u10, u11, %s, u13, u14, u15, u16, u17, u18, u19, [1d, 1, 0], u21, df, rk, ss, pr, rs, r, p"
      % (arr(x), arr(y), jac))
    w("check, 'decay %s parameters', p, %s, 1d-7" % (label, arr(t)))
    w("check, 'decay %s sse, df, rank', [ss, df, rk], %s, 1d-9" % (label, arr([sse, 22, 3])))
    w("check, 'decay %s fitted and residuals', [pr, rs], %s, 1d-7" % (label, arr(np.concatenate([fit, y - fit]))))
    w("check, 'decay %s R', abs(r), %s, 1d-6" % (label, arr(np.abs(Rq))))
    w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
# Two independent variables, scaled parameters, single precision.
X = rng.uniform(-2, 2, (30, 2))
yy = 1 + 0.5 * X[:, 0] - 2 * X[:, 1] ** 2 + rng.normal(scale=0.05, size=30)
A = np.column_stack([np.ones(30), X[:, 0], X[:, 1] ** 2])
tl = np.linalg.lstsq(A, yy, rcond=None)[0]
w("p = dblarr(3)")
w("MATHSTAT_165, 5L, s, 'plane', 3L, %s, %s, 2L, 30L, u8, u9, u10, u11, u12, u13, u14, u15, u16, u17, u18, u19, u20, [1d, 10, 1], u22, u23, u24, u25, u26, u27, p"
  % (arr(X), arr(yy)))
w("check, 'a model linear in its parameters', p, %s, 1d-8" % arr(tl))
w("p = fltarr(3)")
w("MATHSTAT_165, 4L, s, 'decay_f', 3L, float(%s), float(%s), 1L, 25L, u8, u9, u10, u11, u12, u13, u14, u15, u16, u17, u18, u19, [1.0, 1, 0], u21, u22, u23, u24, u25, u26, u27, p"
  % (arr(x), arr(y)))
w("check, 'single precision', p, %s, 1e-3" % arr(t))
w("print, 'CASES', nc\nend")
PY
run_cases 2

defs=(".compile $here/fixtures/model_fns.pro")
call() { echo "s = 7L & p = [-1d, -1] & MATHSTAT_165, 5L, s, '$1', 2L, [0d, 1, 2, 3], [1d, 3, 5, 7.5], 1L, 4L$(u 8 11), $2$(u 13 27), p"; }
out=$(flat "${defs[@]}" "$(call bad_model "''")" "print, 'P', p")
expect "the model's own error surfaces" "the model cannot be evaluated here" "$out"
expect "the parameters stay unwritten" "P +-1.0+ +-1.0+" "$out"
out=$(flat "${defs[@]}" "$(call nan_model "''")")
expect "a model answering NaN" "The model or its derivatives answered NaN" "$out"
out=$(flat "${defs[@]}" "$(call line "'long_d'")")
expect "derivatives one too many" "Incorrect number of elements for user-supplied routine" "$out"
out=$(flat "${defs[@]}" "$(call line "'line'")" "print, 'AFTER', 1 + 1")
expect "derivatives of the wrong kind, session goes on" "AFTER +2" "$out"
out=$(flat "${defs[@]}" "$(call line 5L)" "print, 'P', p")
expect "a derivative argument that is no name is ignored" "P +0.9000+[0-9]* +2.1500+" "$out"
out=$(flat "${defs[@]}" "s = 7L & p = dblarr(2) & MATHSTAT_165, 5L, s, '', 2L, [0d, 1], [1d, 3], 1L, 2L$(u 8 27), p")
expect "an empty model name" "argument 2 \(model function\) must be the name of a function" "$out"
finish

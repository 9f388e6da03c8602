#!/usr/bin/env bash
# Nonlinear fits under bounds and linear constraints (MATHSTAT_283)
# against scipy.optimize: least_squares without and with bounds, SLSQP
# with a linear equality, and the active inequality's multiplier from the
# gradient at the fit (the constrained fits start near the optimum, as
# SLSQP from far away can leave for a region where the model overflows);
# then the callback errors.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases - <<'PY'
import sys
import numpy as np
from scipy import optimize
sys.path.insert(0, sys.argv[2])
from stat_literals import arr, case_file
w = case_file(sys.argv[1], "function decay, x, t\n  return, t[0] * exp(-t[1] * x[0]) + t[2]\nend", "function decay_d, x, t\n  e = exp(-t[1] * x[0])\n  return, [e, -t[0] * x[0] * e, 1d]\nend")
rng = np.random.default_rng(283)
x = np.linspace(0, 4, 25)
y = 2.5 * np.exp(-1.3 * x) + 0.5 + rng.normal(scale=0.02, size=x.size)
wt = rng.uniform(0.5, 2, x.size)
f = lambda t: t[0] * np.exp(-t[1] * x) + t[2]
sse = lambda t: (wt * (y - f(t)) ** 2).sum()
tight = dict(xtol=1e-15, ftol=1e-15, gtol=1e-15)
t0 = optimize.least_squares(lambda t: np.sqrt(wt) * (y - f(t)), [1, 1, 0], **tight).x
tb = optimize.least_squares(lambda t: np.sqrt(wt) * (y - f(t)), [1, 1, 0], bounds=([0, 0, -1], [10, 10, 0.4]), **tight).x
te = optimize.minimize(sse, [2.4, 1.2, 0.6], method="SLSQP", constraints=[{"type": "eq", "fun": lambda t: t[0] + t[2] - 3.05}],
                       options={"ftol": 1e-15, "maxiter": 1000}).x
ti = optimize.minimize(sse, [2.4, 1.2, 0.6], method="SLSQP", constraints=[{"type": "ineq", "fun": lambda t: 2.95 - t[0] - t[2]}],
                       options={"ftol": 1e-15, "maxiter": 1000}).x
J = np.column_stack([np.exp(-ti[1] * x), -ti[0] * x * np.exp(-ti[1] * x), np.ones_like(x)])
grad = -2 * J.T @ (wt * (y - f(ti)))
a = np.array([1.0, 0, 1])
lam = -(grad @ a) / (a @ a)


def call(jac, extra):
    args = ["5L", "s", "'decay'", jac, "1L", "u5", "25L", "3L", "u8", "u9", arr(x), arr(y), "[1d, 1, 0]", arr(wt)] + \
        ["u%d" % k for k in range(14, 27)] + ["p"]
    for k, v in extra.items():
        args[k] = v
    return "MATHSTAT_283, " + ", ".join(args)


w("p = dblarr(3) & ss = 0d & pr = dblarr(25) & rs = dblarr(25) & g = dblarr(3)")
w(call("''", {23: "g", 24: "pr", 25: "rs", 26: "ss"}))
w("check, 'unconstrained', p, %s, 1d-6" % arr(t0))
w("check, 'unconstrained SSE, fitted, residuals', [ss, pr, rs], %s, 1d-8"
  % arr(np.concatenate([[sse(t0)], f(t0), y - f(t0)])))
w("if max(abs(g)) gt 1d-5 then print, 'BAD gradient', g")
w(call("'decay_d'", {15: "[0d, 0, -1]", 16: "[10d, 10, 0.4]"}))
w("check, 'bounded, with derivatives', p, %s, 1d-6" % arr(tb))
w(call("''", {12: "[2.4d, 1.2, 0.6]", 5: "1L", 8: "1L", 17: "[1d, 0, 1]", 18: "[3.05d]"}))
w("check, 'an equality', p, %s, 1d-5" % arr(te))
w("na = 0L & ia = lonarr(1) & mu = dblarr(1)")
w(call("'decay_d'", {12: "[2.4d, 1.2, 0.6]", 5: "1L", 8: "0L", 17: "[1d, 0, 1]", 18: "[2.95d]", 20: "ia", 21: "na", 22: "mu"}))
w("check, 'an active inequality', p, %s, 1d-5" % arr(ti))
w("check, 'its multiplier', [na, ia, mu], %s, 1d-4" % arr([1, 0, lam]))
w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
w("p = fltarr(3)")
w("MATHSTAT_283, 4L, s, 'decay', '', 1L, u5, 25L, 3L, u8, u9, float(%s), float(%s), [1.0, 1, 0]%s, p"
  % (arr(x), arr(y), "".join(", u%d" % k for k in range(13, 27))))
tu = optimize.least_squares(lambda t: y - f(t), [1, 1, 0], **tight).x
w("check, 'single precision', p, %s, 1e-3" % arr(tu))
w("print, 'CASES', nc\nend")
PY
run_cases 1
defs=(".compile $here/fixtures/model_fns.pro")
call() { echo "s = 7L & p = dblarr(2) & MATHSTAT_283, 5L, s, '$1', $2, 1L, u5, 4L, 2L, u8, u9, [0d, 1, 2, 3], [1d, 3, 5, 7.5]$(u 12 26), p"; }
out=$(flat "${defs[@]}" "$(call bad_model "''")" "print, 'AFTER', 1 + 1")
expect "the model's own error surfaces" "the model cannot be evaluated here" "$out"
expect "the session goes on" "AFTER +2" "$out"
out=$(flat "${defs[@]}" "$(call line "'short_d'")")
expect "derivatives one too few" "Incorrect number of elements for user-supplied routine" "$out"
out=$(flat "${defs[@]}" "$(call nan_model "''")")
expect "a model answering NaN" "The model or its derivatives answered NaN" "$out"
out=$(flat "${defs[@]}" "$(call line "''")" "print, 'P', p")
expect "a line" "P +0.9000+[0-9]* +2.1500+" "$out"
finish

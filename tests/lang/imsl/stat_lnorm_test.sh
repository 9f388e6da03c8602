#!/usr/bin/env bash
# Lp-norm regression (MATHSTAT_279) against scipy: least absolute values
# and least maximum value as linear programs solved by
# scipy.optimize.linprog, least p-th powers by scipy.optimize.minimize;
# then the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases - <<'PY'
import sys
import numpy as np
from scipy import optimize
sys.path.insert(0, sys.argv[2])
from stat_literals import arr, case_file
w = case_file(sys.argv[1])
rng = np.random.default_rng(279)
n = 30
x = rng.normal(size=(n, 2))
y = 1 + x @ [2.0, -1.0] + rng.standard_t(2, size=n)
wt = rng.uniform(0.5, 2, n)
X = np.column_stack([np.ones(n), x])
d = 3
# Least absolute values, weighted: min sum w (u + v), X b + u - v = y.
c = np.concatenate([np.zeros(d), wt, wt])
A = np.column_stack([X, np.eye(n), -np.eye(n)])
lav = optimize.linprog(c, A_eq=A, b_eq=y, bounds=[(None, None)] * d + [(0, None)] * (2 * n), method="highs").x[:d]
r = y - X @ lav
w("b = dblarr(3) & sea = 0d & cr = 0d & rs = dblarr(%d) & rk = 0L & df = 0d" % n)
w("MATHSTAT_279, 5L, s, %dL, 2L, 1L, %s, %s, u7, u8, u9, u10, %s, u12, sea, u14, cr, u16, rs, u18, rk, u20, df, u22, b"
  % (n, arr(x), arr(y), arr(wt)))
w("check, 'least absolute values', b, %s, 1d-8" % arr(lav))
w("check, 'least absolute values summaries', [sea, cr, rs, rk, df], %s, 1d-8"
  % arr(np.concatenate([[(wt * abs(r)).sum()] * 2, r, [3, n - 3]])))
w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
# Least maximum value: min t, -t <= y - X b <= t.
c = np.concatenate([np.zeros(d), [1.0]])
Aub = np.vstack([np.column_stack([-X, -np.ones(n)]), np.column_stack([X, -np.ones(n)])])
bub = np.concatenate([-y, y])
lmv = optimize.linprog(c, A_ub=Aub, b_ub=bub, bounds=[(None, None)] * d + [(0, None)], method="highs").x
w("b = dblarr(3) & mx = 0d & sc = 0d")
w("MATHSTAT_279, 5L, s, %dL, 2L, 3L, %s, %s, u7, u8, u9, u10, u11, u12, u13, mx, u15, sc, u17, u18, u19, u20, u21, u22, b"
  % (n, arr(x), arr(y)))
w("check, 'least maximum value', [mx, sc], %s, 1d-9" % arr([lmv[d], lmv[d]]))
w("check, 'least maximum value fit', max(abs(%s - (b[0] + %s # b[1:2]))), %s, 1d-9" % (arr(y), "transpose(reform(%s, 2, %d))" % (arr(x), n), arr([lmv[d]])))
w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
# Least p-th powers, p = 1.5, no intercept.
f = lambda b: (np.abs(y - x @ b) ** 1.5).sum()
llp = optimize.minimize(f, np.linalg.lstsq(x, y, rcond=None)[0], method="Nelder-Mead",
                        options={"xatol": 1e-12, "fatol": 1e-14, "maxiter": 20000}).x
w("b = dblarr(2) & cr = 0d & it = 0L")
w("MATHSTAT_279, 5L, s, %dL, 2L, 2L, %s, %s, 1L, 1d-10, 1.5d, 1d-14, u11, u12, u13, u14, cr, u16, u17, u18, u19, it, u21, u22, b"
  % (n, arr(x), arr(y)))
w("check, 'least p-th powers', b, %s, 1d-5" % arr(llp))
w("check, 'least p-th powers criterion', cr, %s, 1d-9" % arr([f(llp)]))
w("if it lt 2 then print, 'BAD iterations', it")
w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
# Single precision, a row with NaN left out.
ym = y.copy()
ym[4] = np.nan
keep = np.arange(n) != 4
c = np.concatenate([np.zeros(d), np.ones(n - 1), np.ones(n - 1)])
A = np.column_stack([X[keep], np.eye(n - 1), -np.eye(n - 1)])
lav2 = optimize.linprog(c, A_eq=A, b_eq=y[keep], bounds=[(None, None)] * d + [(0, None)] * (2 * n - 2), method="highs").x[:d]
w("b = fltarr(3) & nm = 0L & y = float(%s) & y[4] = !values.f_nan" % arr(y))
w("MATHSTAT_279, 4L, s, %dL, 2L, 1L, float(%s), y, u7, u8, u9, u10, u11, u12, u13, u14, u15, u16, u17, u18, u19, u20, u21, nm, b"
  % (n, arr(x)))
w("check, 'single precision, a row missing', [b, nm], %s, 1e-4" % arr(list(lav2) + [1]))
w("print, 'CASES', nc\nend")
PY
run_cases 3
out=$(flat "s = 7L & b = dblarr(2) & MATHSTAT_279, 5L, s, 3L, 1L, 2L, [1d, 2, 3], [1d, 2, 4], u7, 1d-8, 0.5d, 1d-8$(u 11 22), b")
expect "a power below 1" "The power p must be at least 1" "$out"
out=$(flat "s = 7L & b = dblarr(2) & MATHSTAT_279, 5L, s, 1L, 1L, 1L, [1d], [1d]$(u 7 22), b")
expect "fewer observations than coefficients" "fewer observations than coefficients" "$out"
finish

#!/usr/bin/env bash
# Hypothesis tests on a fitted multiple regression: MATHSTAT_272 reads a
# checked PREDICT_INFO array, 274 forms the hypothesis matrix, 273 tests it
# and 278 finds the completely testable part of a partial hypothesis.
# References: nested least-squares fits with numpy.linalg.lstsq (the
# hypothesis matrix is the growth of the residual cross products when the
# hypothesis is imposed) and the F approximations of the four multivariate
# statistics written out with scipy.stats.f.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases - <<'PY'
import sys
import numpy as np
from scipy import stats
sys.path.insert(0, sys.argv[2])
from stat_literals import arr, case_file
w = case_file(sys.argv[1])


def resid(X, Y):
    return Y - X @ np.linalg.lstsq(X, Y, rcond=None)[0]


def tests(lam, p, q, v):
    s, m, n = min(p, q), (abs(p - q) - 1) / 2, (v - p - 1) / 2
    wil, hot = np.prod(1 / (1 + lam)), lam.sum()
    pil, roy = (lam / (1 + lam)).sum(), lam.max()
    r, u = v - (p - q + 1) / 2, (p * q - 2) / 4
    t = np.sqrt((p * p * q * q - 4) / (p * p + q * q - 5)) if p * p + q * q - 5 > 0 else 1
    lt = wil ** (1 / t)
    pw = stats.f.sf((1 - lt) / lt * (r * t - 2 * u) / (p * q), p * q, r * t - 2 * u)
    rr = max(p, q)
    pr = stats.f.sf(roy * (v - rr + q) / rr, rr, v - rr + q)
    ph = stats.f.sf(2 * (s * n + 1) * hot / (s * s * (2 * m + s + 1)), s * (2 * m + s + 1), 2 * (s * n + 1))
    pv = stats.f.sf((2 * n + s + 1) / (2 * m + s + 1) * pil / (s - pil), s * (2 * m + s + 1), s * (2 * n + s + 1))
    return [wil, pw, roy, pr, hot, ph, pil, pv]


rng = np.random.default_rng(273)
n = 30
x = rng.normal(size=(n, 3))
Y = np.column_stack([1 + x @ [0.8, 0.0, -0.5], 2 + x @ [0.3, 0.4, 0.0]]) + rng.normal(scale=0.7, size=(n, 2))
X = np.column_stack([np.ones(n), x])
E = resid(X, Y).T @ resid(X, Y)
v = n - 4
# Hypotheses as (H rows, the columns kept when it holds).
hyps = [("slope 3 is 0", [[0, 0, 0, 1.0]], [0, 1, 2]), ("slopes 2 and 3 are 0", [[0, 0, 1.0, 0], [0, 0, 0, 1]], [0, 1])]
for k, (name, H, keep) in enumerate(hyps):
    Xr = X[:, keep]
    for label, Yc in (("first y", Y[:, :1]), ("both y", Y)):
        b = Yc.shape[1]
        Hm = resid(Xr, Yc).T @ resid(Xr, Yc) - resid(X, Yc).T @ resid(X, Yc)
        Em = resid(X, Yc).T @ resid(X, Yc)
        lam = np.linalg.eigvals(np.linalg.solve(Em, Hm)).real
        want = tests(lam, b, len(H), v)
        nm = "%s, %s" % (name, label)
        w("info = 0b & c = dblarr(%d) & MATHSTAT_162, 5L, s, %s, %s, %dL, 3L, %dL, u7, u8, u9, u10, u11, u12, info, u14, u15, u16, u17, u18, c"
          % (4 * b, arr(x), arr(Yc), n, b))
        w("df = 0d & sc = dblarr(%d) & MATHSTAT_274, 5L, s, info, long(n_elements(info)), u4, df, %s, u7, u8, %dL, u10, u11, u12, sc"
          % (b * b, arr(H), len(H)))
        w("check, '%s hypothesis matrix', [df, sc], %s, 1d-9" % (nm, arr(np.concatenate([[len(H)], Hm.ravel()]))))
        w("wl = dblarr(2) & ry = dblarr(2) & ht = dblarr(2) & pl = dblarr(2) & pv = 0d")
        w("MATHSTAT_273, 5L, s, info, long(n_elements(info)), u4, df, sc, u7, u8, u9, wl, ry, ht, pl, pv")
        w("check, '%s tests', [wl, ry, ht, pl, pv], %s, 1d-9" % (nm, arr(want + [want[1]])))
        if b == 1 or len(H) == 1:  # every statistic is then the exact F test
            f = (Hm[0, 0] / len(H)) / (Em[0, 0] / v) if b == 1 else None
            if f is not None:
                w("check, '%s is the F test', pv, %s, 1d-9" % (nm, arr([stats.f.sf(f, len(H), v)])))
        w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
# U picks the difference of the two y: the same as fitting y1 - y2.
U = np.array([[1.0], [-1.0]])
d = (Y @ U)
Hm = resid(X[:, [0, 1, 2]], d).T @ resid(X[:, [0, 1, 2]], d) - resid(X, d).T @ resid(X, d)
Em = resid(X, d).T @ resid(X, d)
w("info = 0b & c = dblarr(8) & MATHSTAT_162, 5L, s, %s, %s, %dL, 3L, 2L, u7, u8, u9, u10, u11, u12, info, u14, u15, u16, u17, u18, c" % (arr(x), arr(Y), n))
w("df = 0d & sc = dblarr(1) & MATHSTAT_274, 5L, s, info, long(n_elements(info)), u4, df, [0d, 0, 0, 1], u7, 1L, 1L, u10, u11, %s, sc" % arr(U))
w("pv = 0d & MATHSTAT_273, 5L, s, info, long(n_elements(info)), u4, df, sc, u7, 1L, %s, u10, u11, u12, u13, pv" % arr(U))
w("check, 'U, the difference of the y', [sc, pv], %s, 1d-9" % arr([Hm[0, 0], stats.f.sf(Hm[0, 0] / (Em[0, 0] / v), 1, v)]))
# G: H beta = G shifts the hypothesis: slope 3 equal to 0.25 for the first y.
w("info = 0b & c = dblarr(4) & MATHSTAT_162, 5L, s, %s, %s, %dL, 3L, u6, u7, u8, u9, u10, u11, u12, info, u14, u15, u16, u17, u18, c" % (arr(x), arr(Y[:, 0]), n))
y0 = Y[:, 0] - 0.25 * x[:, 2]
Hg = (resid(X[:, [0, 1, 2]], y0) ** 2).sum() - (resid(X, y0) ** 2).sum()
w("df = 0d & sc = dblarr(1) & MATHSTAT_274, 5L, s, info, long(n_elements(info)), u4, df, [0d, 0, 0, 1], u7, u8, 1L, u10, [0.25d], u12, sc")
w("check, 'G shifts the hypothesis', sc, %s, 1d-9" % arr([Hg]))
# Partial hypotheses: a repeated row and a dependent one drop out.
Hp = np.array([[0, 1.0, 0, 0], [0, 2, 0, 0], [0, 1, 1, 0], [0, 0, 0, 1], [0, 3, 2, 0]])
w("g = dblarr(5) & h = dblarr(20) & kp = dblarr(5) & nk = 0L")
w("MATHSTAT_278, 5L, s, info, long(n_elements(info)), u4, 5L, %s, g, h, kp, [1d, 2, 3, 4, 5], nk" % arr(Hp))
w("check, 'partial hypothesis', [nk, kp, g[0:2], h[0:11]], %s, 0" % arr(np.concatenate([[3], [1, 0, 1, 1, 0], [1, 3, 4], Hp[[0, 2, 3]].ravel()])))
# The reading procedure, both precisions; the issue's example.
w("x1 = [[1.,2],[2,1],[3,5],[4,3],[5,8]] & y1 = [3.,4,9,8,14]")
w("i4 = 0b & c4 = fltarr(3) & MATHSTAT_162, 4L, s, x1, y1, 5L, 2L, u6, u7, u8, u9, u10, u11, u12, i4, u14, u15, u16, u17, u18, c4")
w("i5 = 0b & c5 = dblarr(3) & MATHSTAT_162, 5L, s, double(x1), double(y1), 5L, 2L, u6, u7, u8, u9, u10, u11, u12, i5, u14, u15, u16, u17, u18, c5")
w("b = 0L & d = 0L & p = 0L & MATHSTAT_272, u0, i4, 252L, b, d, p & check, 'read single', [b, d, p], [1, 3, 4], 0")
w("b = 0L & p = 0L & MATHSTAT_272, 0L, i5, long(n_elements(i5)), b, u4, p & check, 'read double', [b, p], [1, 5], 0")
w("check, 'coefficients', c4, [0.164286, 1.325, 0.910714], 1e-5")
w("print, 'CASES', nc\nend")
PY
run_cases 4

fit="x1 = [[1.,2],[2,1],[3,5],[4,3],[5,8]] & y1 = [3.,4,9,8,14] & s = 7L & i4 = 0b & c4 = fltarr(3) & MATHSTAT_162, 4L, s, x1, y1, 5L, 2L, u6, u7, u8, u9, u10, u11, u12, i4, u14, u15, u16, u17, u18, c4"
bad="PREDICT_INFO is not valid, it must be exactly as returned by MULTIREGRESS"
out=$(flat "$fit" "b = -1L & d = -1L & p = -1L & i = i4 & i[40] xor= 9b" "MATHSTAT_272, 0L, i, 252L, b, d, p" "print, 'OUT', b, d, p")
expect "a changed record byte" "$bad" "$out"
expect "nothing written then" "OUT +-1 +-1 +-1" "$out"
out=$(flat "$fit" "b = -1L & p = -1L & MATHSTAT_272, 0L, i4, 300L, b, u4, p")
expect "a length beyond the array" "$bad" "$out"
out=$(flat "$fit" "b = -1L & p = -1L & MATHSTAT_272, 0L, i4[0:99], 100L, b, u4, p")
expect "a header-only array" "$bad" "$out"
out=$(flat "$fit" "i = i4 & i[9] xor= 1b & pv = 0.0 & MATHSTAT_273, 4L, s, i, 252L, u4, 1.0, [1.0], u7, u8, u9, u10, u11, u12, u13, pv")
expect "the test checks the array itself" "$bad" "$out"
out=$(flat "$fit" "pv = 0d & MATHSTAT_273, 5L, s, i4, 252L, u4, 1d, [1d], u7, u8, u9, u10, u11, u12, u13, pv")
expect "an array of the other precision" "$bad" "$out"
out=$(flat "$fit" "g = 0.0 & h = fltarr(3) & k = 0L & MATHSTAT_278, 4L, s, i4, 252L, u4, 1L, [0.0, 1, 0], u7, u8, u9, u10, k & print, 'K', k")
expect "one row kept" "K +1" "$out"
out=$(flat "$fit" "df = 0.0 & sc = fltarr(1) & MATHSTAT_274, 4L, s, i4, 252L, u4, df, [0.0, 1, 0, 0, 2, 0], u7, u8, 2L, u10, u11, u12, sc")
expect "rows of H dependent" "not of full rank" "$out"
out=$(flat "$fit" "df = 0.0 & sc = fltarr(1) & MATHSTAT_274, 4L, s, i4, 252L, u4, df, [0.0, 1, 0], u7, 2L, 1L, u10, u11, [1.0, 0], sc")
expect "U wider than B" "argument 8 \(number of columns of U\) must be from 1" "$out"
out=$(flat "$fit" "pv = 0.0 & MATHSTAT_273, 4L, s, i4, 252L, u4, 0.5, [1.0], u7, u8, u9, u10, u11, u12, u13, pv")
expect "fractional degrees of freedom" "must be a whole number, at least 1" "$out"
finish

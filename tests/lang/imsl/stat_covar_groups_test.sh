#!/usr/bin/env bash
# Partial (MATHSTAT_267), pooled (271) and robust (280) covariances against
# NumPy: partial matrices as the covariances and correlations of the
# residuals after regressing on the independent variables, pooled matrices
# from each group's cross products, and the robust estimate against the
# classical one (a percentage that weights nothing down) and against the
# same Huber iteration written out in NumPy; then the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases - <<'PY'
import sys
import numpy as np
from scipy import stats
sys.path.insert(0, sys.argv[2])
from stat_literals import arr, case_file
w = case_file(sys.argv[1])
rng = np.random.default_rng(267)
u = lambda k: "u%d" % k


def call(num, nargs, args):
    a = ["5L", "s"] + [u(k) for k in range(2, nargs)]
    for k, v in args.items():
        a[k] = v
    return "MATHSTAT_%d, " % num + ", ".join(a)


# ---- Partial covariances ----
n = 40
z = rng.normal(size=(n, 5)) @ rng.normal(size=(5, 5))
S = np.cov(z.T)
ind_cols, dep_cols = [1, 3], [0, 2, 4]
A = np.column_stack([np.ones(n), z[:, ind_cols]])
R = z[:, dep_cols] - A @ np.linalg.lstsq(A, z[:, dep_cols], rcond=None)[0]
pcov, pcor = np.cov(R.T), np.corrcoef(R.T)
dfo = n - 1 - 2
t = np.abs(pcor) * np.sqrt((dfo - 1) / np.maximum(1 - pcor ** 2, 1e-300))
pv = np.where(np.abs(pcor) >= 1 - 1e-12, 0, 2 * stats.t.sf(t, dfo - 1))
flags = "[" + ", ".join("%dL" % (1 if i in ind_cols else 0) for i in range(5)) + "]"
w("r = dblarr(9) & df = [%dL] & pv = dblarr(9)" % (n - 1))
w(call(267, 12, {2: arr(S), 3: "2L", 4: "3L", 6: flags, 7: "1L", 9: "df", 10: "pv", 11: "r"}))
w("check, 'partial covariances', r, %s, 1d-10" % arr(pcov))
w("check, 'partial tests', [df, pv], %s, 1d-9" % arr(np.concatenate([[dfo], pv.ravel()])))
w(call(267, 12, {2: arr(S), 3: "2L", 4: "3L", 6: flags, 11: "r"}))
w("check, 'partial correlations by default', r, %s, 1d-10" % arr(pcor))
# The first variables independent by default, single precision.
A2 = np.column_stack([np.ones(n), z[:, :1]])
R2 = z[:, 1:] - A2 @ np.linalg.lstsq(A2, z[:, 1:], rcond=None)[0]
w("r = fltarr(16)")
w(call(267, 12, {0: "4L", 2: "float(%s)" % arr(S), 3: "1L", 4: "4L", 8: "1L", 11: "r"}))
w("check, 'single precision correlations', r, %s, 1e-5" % arr(np.corrcoef(R2.T)))
w("if s ne 0 then print, 'BAD status' & nc = nc + 1")

# ---- Pooled covariances: columns v1, group, v2, frequency, weight ----
m = 45
g = rng.integers(1, 4, m)
v = rng.normal(size=(m, 2)) + g[:, None] * [1.0, -2.0]
f = rng.integers(1, 3, m).astype(float)
wt = rng.uniform(0.5, 2, m)
x = np.column_stack([v[:, 0], g, v[:, 1], f, wt])
x[5, 2] = np.nan  # a row missing
use = ~np.isnan(x).any(1)
fw = f * wt
means, cross = [], np.zeros((2, 2))
for k in (1, 2, 3):
    s_ = use & (g == k)
    mk = (fw[s_, None] * v[s_]).sum(0) / fw[s_].sum()
    means.append(mk)
    d = v[s_] - mk
    cross += (fw[s_, None, None] * d[:, :, None] * d[:, None, :]).sum(0)
nobs = f[use].sum()
pooled = cross / (nobs - 3)
counts = [f[use & (g == k)].sum() for k in (1, 2, 3)]
sums = [fw[use & (g == k)].sum() for k in (1, 2, 3)]
U = np.linalg.cholesky(pooled).T
w("x = %s" % arr(x).replace("nand", "!values.d_nan"))
w("pc = dblarr(4) & gc = lonarr(3) & sw = dblarr(3) & nm = 0L & mn = dblarr(6) & uu = dblarr(4)")
w(call(271, 15, {2: "x", 3: "5L", 4: "%dL" % m, 5: "2L", 6: "3L", 7: "gc", 8: "sw", 9: "nm", 10: "mn", 11: "uu",
                 12: "[0L, 2]", 13: "[1L, 3, 4]", 14: "pc"}))
w("check, 'pooled matrix', pc, %s, 1d-10" % arr(pooled))
w("check, 'pooled group outputs', [gc, sw, nm, mn, uu], %s, 1d-10"
  % arr(np.concatenate([counts, sums, [1], np.ravel(means), U.ravel()])))
w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
# The default layout: the variables first, the group column after them.
xd = np.column_stack([v, g])[use]
cr = sum(np.cov(xd[g[use] == k, :2].T) * ((g[use] == k).sum() - 1) for k in (1, 2, 3)) / (use.sum() - 3)
w("pc = dblarr(4)")
w(call(271, 15, {2: arr(xd), 3: "3L", 4: "%dL" % use.sum(), 5: "2L", 6: "3L", 14: "pc"}))
w("check, 'pooled default layout', pc, %s, 1d-10" % arr(cr))

# ---- Robust covariances ----
def huber(xs, groups, ng, pct, tol, maxit=30):
    p = xs.shape[1]
    c2 = stats.chi2.ppf(pct / 100, p)
    beta = stats.chi2.cdf(c2, p + 2) + c2 * stats.chi2.sf(c2, p) / p
    ones = np.ones(len(xs))

    def est(wm, ws):
        mu = np.array([(wm[groups == k, None] * xs[groups == k]).sum(0) / wm[groups == k].sum() for k in range(ng)])
        d = xs - mu[groups]
        return mu, (ws[:, None, None] * d[:, :, None] * d[:, None, :]).sum(0)

    mu, S = est(ones, ones)
    S = S / (len(xs) - ng)
    for it in range(1, maxit + 1):
        d = xs - mu[groups]
        d2 = np.einsum("ij,jk,ik->i", d, np.linalg.inv(S), d)
        wr = np.where(d2 > c2, np.sqrt(c2 / np.maximum(d2, 1e-300)), 1.0)
        nmu, nS = est(wr, wr ** 2)
        nS = nS / ((len(xs) - ng) * beta)
        ch = max((np.abs(nmu - mu) / np.maximum(1, np.abs(mu))).max(), (np.abs(nS - S) / np.maximum(1, np.abs(S))).max())
        mu, S = nmu, nS
        if ch < tol:
            break
    return mu, S, it, beta, int((wr < 1).sum())


xr = rng.normal(size=(60, 3)) @ [[1, 0.5, 0], [0, 1, 0.3], [0, 0, 1]]
gr = rng.integers(0, 2, 60)
xr[gr == 1] += 3
xr[[4, 17, 33]] += [8.0, -9, 7]  # outliers
data = np.column_stack([xr, gr + 1])
mu, S, it, beta, low = huber(xr, gr, 2, 90, 1e-8, 100)
w("rc = dblarr(9) & st = dblarr(3) & be = 0d & mn = dblarr(6)")
w(call(280, 26, {2: arr(data), 3: "4L", 4: "3L", 5: "60L", 6: "2L", 7: "100L", 10: "1L", 14: "90d", 15: "1d-8", 18: "st",
                 19: "be", 21: "mn", 25: "rc"}))
w("check, 'robust matrix', rc, %s, 1d-7" % arr(S))
w("check, 'robust means', mn, %s, 1d-7" % arr(mu))
w("check, 'robust iterations, consistency', [st[0], st[2], be], %s, 1d-9" % arr([it, low, beta]))
w("if st[1] ge 1d-8 then print, 'BAD change', st[1]")
# A percentage that weighs nothing down gives the classical pooled matrix.
cl = sum(np.cov(xr[gr == k].T) * ((gr == k).sum() - 1) for k in (0, 1)) / 58
w(call(280, 26, {2: arr(data), 3: "4L", 4: "3L", 5: "60L", 6: "2L", 14: "99.9999999999d", 15: "1d-10", 25: "rc"}))
w("check, 'robust without down-weighting is classical', rc, %s, 1d-8" % arr(cl))
w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
w("print, 'CASES', nc\nend")
PY
run_cases 3

s2='s = 7L & r = dblarr(1)'
out=$(flat "$s2" "MATHSTAT_267, 5L, s, [[1d, 2], [2, 1]], 1L, 1L, u5, u6, u7, u8, u9, u10, r")
expect "an independent block not positive definite" "is not positive definite|no variance left" "$out"
out=$(flat "$s2" "MATHSTAT_267, 5L, s, [[2d, 1], [1, 2]], 1L, 1L, u5, u6, 1L, 1L, u9, u10, r")
expect "covariances and correlations both" "not both" "$out"
out=$(flat "$s2" "MATHSTAT_267, 5L, s, [[2d, 1], [1, 2]], 1L, 1L, u5, [1L, 1], u7, u8, u9, u10, r")
expect "indices with two independents" "exactly the given number of independent variables" "$out"
out=$(flat "s = 7L & pc = dblarr(1) & MATHSTAT_271, 5L, s, [[1d, 1], [2, 4], [3, 2]], 2L, 3L, 1L, 3L, u7, u8, u9, u10, u11, u12, u13, pc")
expect "a group number beyond the groups" "group number lies outside" "$out"
out=$(flat "s = 7L & pc = dblarr(1) & MATHSTAT_271, 5L, s, [[1d, 1], [2, 1], [3, 2]], 2L, 3L, 1L, 2L, u7, u8, u9, u10, u11, [0L], [5L, -1, -1], pc")
expect "a column beyond x" "column index lies outside" "$out"
out=$(flat "s = 7L & rc = dblarr(1) & MATHSTAT_280, 5L, s, [[1d, 1], [2, 1], [3, 1], [5, 1]], 2L, 1L, 4L, 1L, u7, u8, u9, u10, u11, u12, u13, 100d, 1d-6, u16, u17, u18, u19, u20, u21, u22, u23, u24, rc")
expect "a percentage of 100" "percentage must lie strictly between 0 and 100" "$out"
out=$(flat "s = 7L & rc = dblarr(1) & MATHSTAT_280, 5L, s, [[1d, 1], [2, 1], [3, 1], [5, 1]], 2L, 1L, 4L, 1L, u7, u8, u9, u10, u11, 1L, 1L, 90d, 1d-6, u16, u17, u18, u19, u20, u21, u22, u23, u24, rc")
expect "means and medians both" "not both" "$out"
finish

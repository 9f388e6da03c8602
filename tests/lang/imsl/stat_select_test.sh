#!/usr/bin/env bash
# Model selection: regressors of a general linear model (MATHSTAT_184)
# against dummies built here with NumPy; best subsets (100) against every
# subset fitted with numpy.linalg.lstsq; stepwise regression (192) against
# the same rules run on refitted models; then the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases - <<'PY'
import itertools
import sys
import numpy as np
from scipy import stats
sys.path.insert(0, sys.argv[2])
from stat_literals import arr, case_file
w = case_file(sys.argv[1])
rng = np.random.default_rng(184)
u = lambda k: "u%d" % k


def call(num, nargs, args, code=5):
    a = ["%dL" % code, "s"] + [u(k) for k in range(2, nargs)]
    for k, v in args.items():
        a[k] = v
    return "MATHSTAT_%d, " % num + ", ".join(a)


# ---- Regressors: columns c1 (3 levels), z (continuous), c0 (2 levels) ----
n = 8
c1 = np.array([3.0, 1, 2, 3, 1, 2, 2, 3])
z = np.round(rng.normal(size=n), 3)
c0 = np.array([5.0, 7, 5, 7, 7, 5, 5, 7])
x = np.column_stack([c1, z, c0])


def dummies(v, method):
    lv = np.unique(v)
    d = (v[:, None] == lv[None, :]).astype(float)
    if method == "all":
        return d
    if method == "last":
        return d[:, :-1]
    return d[:, :-1] - d[:, -1:]


def effect(vars_, method, classes):
    cols = [np.ones(n)]
    for v in vars_:  # the first variable's dummies vary fastest
        if v in classes:
            dm = dummies(classes[v], method)
            cols = [c * dm[:, j] for j in range(dm.shape[1]) for c in cols]
        else:
            cols = [c * z for c in cols]
    return cols


def glm(effects, method):
    classes = {0: c1, 1: c0}  # variables: 0 c1, 1 c0 (class), 2 z (continuous)
    cols = []
    for ef in effects:
        cols += effect(ef, method, classes)
    return np.column_stack(cols)


for label, effects, order, meth, mcode in [
        ("main effects, every level", [[0], [1], [2]], None, "all", None),
        ("main effects, last left out", [[0], [1], [2]], None, "last", 1),
        ("main effects, sum to zero", [[0], [1], [2]], None, "sum", 2),
        ("order 2", [[0], [1], [2], [0, 1], [0, 2], [1, 2]], 2, "all", 0),
        ("given effects", [[2], [1, 0], [0, 2]], None, "last", 1)]:
    R = glm(effects, meth)
    args = {2: arr(x), 3: "2L", 4: "1L", 5: "%dL" % n, 7: "[0L, 2]", 12: "r"}
    if mcode is not None:
        args[8] = "%dL" % mcode
    if order:
        args[10] = "%dL" % order
    if label == "given effects":
        args[6] = "3L"
        args[11] = "[1L, 2, 2]"
        args[9] = "[2L, 1, 0, 0, 2]"
    w("r = 0 & " + call(184, 13, args))
    w("check, 'regressors, %s', [size(r, /dimensions), reform(r, n_elements(r))], %s, 1d-12"
      % (label, arr(np.concatenate([[R.shape[1], n], R.ravel()]))))
# Single precision, the class columns by default (the first two).
w("r = 0 & " + call(184, 13, {0: "4L", 2: "float(%s)" % arr(np.column_stack([c1, c0, z])), 3: "2L", 4: "1L", 5: "%dL" % n, 12: "r"}))
w("if size(r, /type) ne 4 || (size(r, /dimensions))[0] ne 6 then print, 'BAD single precision regressors'")
w("check, 'single precision regressors', r[*, 0], %s, 1e-6" % arr(np.concatenate([dummies(c1, "all")[0], dummies(c0, "all")[0], [z[0]]])))

# ---- Best subsets ----
n, m = 30, 5
X = rng.normal(size=(n, m))
y = 1 + X @ [1.5, 0, -2.0, 0.3, 0] + rng.normal(scale=0.8, size=n)


def sse_of(vars_):
    A = np.column_stack([np.ones(n), X[:, list(vars_)]])
    b = np.linalg.lstsq(A, y, rcond=None)[0]
    r = y - A @ b
    return (r ** 2).sum(), b, A


sst = ((y - y.mean()) ** 2).sum()
full = sse_of(range(m))[0] / (n - m - 1)
for crit in ("r2", "adj", "cp"):
    nbest, ngood, maxsize = 3, 2, 4
    crits, idxc, vars_, idxv, coefs = [], [], [], [], []
    for p in range(1, maxsize + 1):
        subs = sorted(itertools.combinations(range(m), p), key=lambda v: sse_of(v)[0])[:nbest]
        idxc.append(len(crits))
        for r, v in enumerate(subs):
            e = sse_of(v)[0]
            crits.append({"r2": 100 * (1 - e / sst), "adj": 100 * (1 - (e / (n - p - 1)) / (sst / (n - 1))),
                          "cp": e / full - (n - 2 * (p + 1))}[crit])
            if r < ngood:
                idxv.append(len(vars_))
                e, b, A = sse_of(v)
                s2 = e / (n - p - 1)
                cov = s2 * np.linalg.inv(A.T @ A)
                for j, var in enumerate(v):
                    se = np.sqrt(cov[j + 1, j + 1])
                    t = b[j + 1] / se
                    coefs.append([var, b[j + 1], se, t, 2 * stats.t.sf(abs(t), n - p - 1)])
                vars_ += list(v)
    idxc.append(len(crits))
    idxv.append(len(vars_))
    args = {2: arr(X), 3: arr(y), 4: "%dL" % n, 5: "%dL" % m, 8: "4L", 11: "3L", 12: "2L",
            15: "ic", 16: "cv", 17: "iv", 18: "vv", 19: "is", 20: "sv"}
    if crit == "adj":
        args[9] = "1L"
    if crit == "cp":
        args[10] = "1L"
    w("ic = lonarr(%d) & cv = dblarr(%d) & iv = lonarr(%d) & vv = dblarr(%d) & is = lonarr(%d) & sv = dblarr(%d)"
      % (len(idxc), len(crits), len(idxv), len(vars_), len(idxv), 5 * len(vars_)))
    w(call(100, 21, args))
    w("check, 'best subsets %s criteria', [ic, cv], %s, 1d-9" % (crit, arr(idxc + crits)))
    w("check, 'best subsets %s variables', [iv, vv, is], %s, 0" % (crit, arr(idxv + vars_ + idxv)))
    w("check, 'best subsets %s coefficients', sv, %s, 1d-9" % (crit, arr(np.ravel(coefs))))
    w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
# The same from the corrected cross products, single precision R^2 only.
Z = np.column_stack([X, y])
C = (Z - Z.mean(0)).T @ (Z - Z.mean(0))
w("ic = lonarr(2) & cv = fltarr(1)")
w(call(100, 21, {0: "4L", 2: "fltarr(1)", 3: "fltarr(1)", 4: "0L", 5: "5L", 8: "1L", 13: "%dL" % n, 14: "float(%s)" % arr(C),
                 15: "ic", 16: "cv"}, code=4))
best1 = min(sse_of([j])[0] for j in range(m))
w("check, 'best subsets from the matrix', cv, %s, 1e-5" % arr([100 * (1 - best1 / sst)]))

# ---- Stepwise ----
def pval_enter(cur, j):
    e0 = sse_of(cur)[0] if cur else sst
    e1 = sse_of(sorted(cur + [j]))[0]
    df = n - len(cur) - 2
    return stats.f.sf((e0 - e1) / (e1 / df), 1, df)


def pval_remove(cur, j):
    e1 = sse_of(cur)[0]
    rest = [v for v in cur if v != j]
    e0 = sse_of(rest)[0] if rest else sst
    df = n - len(cur) - 1
    return stats.f.sf((e0 - e1) / (e1 / df), 1, df)


def run(method, pin=0.05, pout=0.10, force=0):
    cur = list(range(m)) if method == "backward" else list(range(force))
    hist = [0.5 if j < force else 0.0 for j in range(m)]
    steps = 0
    while True:
        if method != "forward":
            cand = [(pval_remove(cur, j), j) for j in cur if j >= force]
            if cand and max(cand)[0] > pout:
                j = max(cand)[1]
                cur.remove(j)
                steps += 1
                hist[j] = -steps
                continue
        if method != "backward":
            cand = [(pval_enter(cur, j), j) for j in range(m) if j not in cur]
            if cand and min(cand)[0] < pin:
                j = min(cand)[1]
                cur = sorted(cur + [j])
                steps += 1
                hist[j] = steps
                continue
        return sorted(cur), hist, steps


for method, flag in (("forward", 10), ("backward", 11), ("stepwise", 12)):
    cur, hist, steps = run(method, force=1 if method == "stepwise" else 0)
    e, b, A = sse_of(cur)
    p = len(cur)
    s2 = e / (n - p - 1)
    tt = np.zeros((m, 4))
    cov = s2 * np.linalg.inv(A.T @ A)
    for k, j in enumerate(cur):
        se = np.sqrt(cov[k + 1, k + 1])
        tt[j] = [b[k + 1], se, b[k + 1] / se, 2 * stats.t.sf(abs(b[k + 1] / se), n - p - 1)]
    for j in set(range(m)) - set(cur):  # as if entered next
        v = sorted(cur + [j])
        e2, b2, A2 = sse_of(v)
        k = v.index(j)
        se = np.sqrt(e2 / (n - p - 2) * np.linalg.inv(A2.T @ A2)[k + 1, k + 1])
        tt[j] = [b2[k + 1], se, b2[k + 1] / se, 2 * stats.t.sf(abs(b2[k + 1] / se), n - p - 2)]
    ssm = sst - e
    an = [p, n - p - 1, n - 1, ssm, e, sst, ssm / p, s2, ssm / p / s2, stats.f.sf(ssm / p / s2, p, n - p - 1),
          100 * ssm / sst, 100 * (1 - s2 / (sst / (n - 1))), np.sqrt(s2), y.mean(), 100 * np.sqrt(s2) / y.mean()]
    args = {2: arr(X), 3: arr(y), 4: "%dL" % n, 5: "%dL" % m, flag: "1L", 23: "hi", 24: "an", 25: "tt", 27: "ns", 29: "ie"}
    if method == "stepwise":
        args[14] = "1L"
    w("hi = dblarr(%d) & an = dblarr(15) & tt = dblarr(%d) & ns = 0L & ie = 0L" % (m, 4 * m))
    w(call(192, 30, args))
    w("check, 'stepwise %s history', [hi, ns, ie], %s, 0" % (method, arr(hist + [steps, 1])))
    w("check, 'stepwise %s analysis of variance', an, %s, 1d-9" % (method, arr(an)))
    w("check, 'stepwise %s t tests', tt, %s, 1d-8" % (method, arr(tt)))
    w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
w("print, 'CASES', nc\nend")
PY
run_cases 6

xy="s = 7L & x = [[1d, 2], [2, 1], [3, 5], [4, 3], [5, 8]] & y = [3d, 4, 9, 8, 14]"
out=$(flat "$xy" "MATHSTAT_100, 5L, s, x, y, 5L, 2L$(u 6 8), 1L, 1L$(u 11 20)")
expect "two criteria" "Choose one criterion" "$out"
out=$(flat "$xy" "MATHSTAT_100, 5L, s, x, y, 5L, 21L$(u 6 20)")
expect "too many candidates" "argument 5 \(number of candidates\) is out of range" "$out"
out=$(flat "$xy" "MATHSTAT_192, 5L, s, x, y, 5L, 2L$(u 6 9), 1L, 1L$(u 12 29)")
expect "two methods" "Choose one method" "$out"
out=$(flat "$xy" "MATHSTAT_192, 5L, s, x, y, 5L, 2L$(u 6 16), 0.2d, 0.1d$(u 19 29)")
expect "p to enter above p to leave" "the one to enter not above the one to leave" "$out"
out=$(flat "$xy" "r = 0 & MATHSTAT_184, 5L, s, x, 1L, 1L, 5L, 1L, u7, u8, [7L], u10, [1L], r")
expect "an effect index beyond the variables" "distinct indices of the variables" "$out"
out=$(flat "$xy" "r = 0 & MATHSTAT_184, 5L, s, x, 1L, 1L, 5L, u6, u7, 0L, u9, 3L, u11, r")
expect "a model order beyond the variables" "model order must be from 1" "$out"
finish

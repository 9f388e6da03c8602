#!/usr/bin/env bash
# Analysis of variance: one-way (MATHSTAT_101) against scipy.stats.f_oneway
# and the comparisons against scipy.stats.tukey_hsd and the t, F quantiles;
# the Student-Newman-Keuls test (160) against the rule run with
# scipy.stats.studentized_range; factorial designs (102) against sums of
# squares of nested least-squares fits; then the refusals.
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
rng = np.random.default_rng(101)

# ---- One-way ----
groups = [rng.normal(10, 2, 6), rng.normal(12, 2, 8), rng.normal(11, 2, 5), rng.normal(15, 2, 7)]
g = len(groups)
y = np.concatenate(groups)
n = np.array([len(v) for v in groups])
means = np.array([v.mean() for v in groups])
sds = np.array([v.std(ddof=1) for v in groups])
grand = y.mean()
ssm = (n * (means - grand) ** 2).sum()
sse = sum(((v - v.mean()) ** 2).sum() for v in groups)
dfm, dfe = g - 1, len(y) - g
mse = sse / dfe
F = ssm / dfm / mse
an = [dfm, dfe, dfm + dfe, ssm, sse, ssm + sse, ssm / dfm, mse, F, stats.f.sf(F, dfm, dfe), 100 * ssm / (ssm + sse),
      100 * (1 - mse / ((ssm + sse) / (dfm + dfe))), np.sqrt(mse), grand, 100 * np.sqrt(mse) / grand]
pairs = list(itertools.combinations(range(g), 2))
conf = 90
alpha = 1 - conf / 100


def rows(crit):
    r = []
    for i, j in pairs:
        d = means[i] - means[j]
        h = crit * np.sqrt(mse * (1 / n[i] + 1 / n[j]))
        r.append([i + 1, j + 1, d, d - h, d + h])
    return np.array(r)


k = len(pairs)
one = rows(stats.t.isf(alpha / 2, dfe))
bon = rows(stats.t.isf(alpha / (2 * k), dfe))
sid = rows(stats.t.isf((1 - (1 - alpha) ** (1 / k)) / 2, dfe))
sch = rows(np.sqrt(dfm * stats.f.isf(alpha, dfm, dfe)))
ci = stats.tukey_hsd(*groups).confidence_interval(conf / 100)
tuk = np.array([[i + 1, j + 1, means[i] - means[j], ci.low[i, j], ci.high[i, j]] for i, j in pairs])
w("an = dblarr(15) & ds = dblarr(%d) & bf = dblarr(%d) & gc = lonarr(%d) & gm = dblarr(%d) & gs = dblarr(%d)"
  % (5 * k, 5 * k, g, g, g))
w("tk = dblarr(%d) & sc = dblarr(%d) & oa = dblarr(%d) & p = 0d" % (5 * k, 5 * k, 5 * k))
w("MATHSTAT_101, 5L, s, %s, %s, %dL, %dd, an, ds, bf, gc, gm, gs, tk, sc, oa, p"
  % ("[" + ", ".join("%dL" % v for v in n) + "]", arr(y), g, conf))
w("check, 'one-way p-value', p, %s, 1d-10" % arr([stats.f_oneway(*groups).pvalue]))
w("check, 'one-way table', an, %s, 1d-10" % arr(an))
w("check, 'one-way groups', [gc, gm, gs], %s, 1d-10" % arr(np.concatenate([n, means, sds])))
for name, var, want in (("one at a time", "oa", one), ("Bonferroni", "bf", bon), ("Dunn-Sidak", "ds", sid),
                        ("Scheffe", "sc", sch), ("Tukey", "tk", tuk)):
    w("check, '%s comparisons', %s, %s, 1d-7" % (name, var, arr(want)))
w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
# A missing value is left out; single precision.
ym = y.copy()
ym[2] = np.nan
g0 = np.delete(groups[0], 2)
w("y = float(%s) & y[2] = !values.f_nan & p = 0.0" % arr(y))
w("MATHSTAT_101, 4L, s, %s, y, %dL, u5, u6, u7, u8, u9, u10, u11, u12, u13, u14, p"
  % ("[" + ", ".join("%dL" % v for v in n) + "]", g))
w("check, 'one-way, a value missing', p, %s, 1e-5" % arr([stats.f_oneway(g0, *groups[1:]).pvalue]))

# ---- Student-Newman-Keuls ----
def snk(m, df, se, alpha):
    m = np.sort(m)
    g = len(m)
    homog = np.zeros((g, g), bool)
    for r in range(g, 1, -1):
        crit = stats.studentized_range.ppf(1 - alpha, r, df) * se
        for i in range(g - r + 1):
            j = i + r - 1
            inside = any(homog[a, b] for a in range(i + 1) for b in range(j, g) if (a, b) != (i, j))
            homog[i, j] = inside or m[j] - m[i] <= crit
    res, reach = [], -1
    for i in range(g - 1):
        j = max([b for b in range(i + 1, g) if homog[i, b]], default=i)
        res.append(j - i + 1 if j > i and j > reach else 0)
        reach = max(reach, j)
    return res


for label, m, df, se, a in (("spread", [10.0, 12, 13, 20, 21, 30], 30, 1.2, 0.05),
                            ("close", [5.0, 5.3, 5.1, 5.6, 5.2], 40, 0.3, 0.01),
                            ("separated", [1.0, 10, 20, 30], 12, 0.5, 0.05)):
    w("e = dblarr(%d)" % (len(m) - 1))
    w("MATHSTAT_160, 5L, s, %s, %dL, %dL, %sd, %sd, e" % (arr(m), len(m), df, se, a))
    w("check, 'SNK %s', e, %s, 0" % (label, arr(snk(m, df, se, a))))
w("e = fltarr(5) & MATHSTAT_160, 4L, s, float([10d, 12, 13, 20, 21, 30]), 6L, 30L, 1.2, u6, e")
w("check, 'SNK at the default level', e, %s, 0" % arr(snk([10.0, 12, 13, 20, 21, 30], 30, 1.2, 0.01)))

# ---- Factorial ----
def dummies(levels, idx):
    return (idx[:, None] == np.arange(levels)[None, :]).astype(float)


def sse_of(cols, yv):
    A = np.column_stack([np.ones(len(yv))] + cols)
    r = yv - A @ np.linalg.lstsq(A, yv, rcond=None)[0]
    return (r ** 2).sum()


L = [3, 4, 2]
grid = np.array(list(itertools.product(*[range(v) for v in L])))  # the last subscript fastest
yv = rng.normal(size=len(grid)) + grid[:, 0] * 0.8 - (grid[:, 1] == 2) * 1.5 + grid[:, 0] * grid[:, 1] * 0.3
D = [dummies(L[k], grid[:, k]) for k in range(3)]


def inter(*ks):
    cells = np.zeros(len(grid), int)
    for k in ks:
        cells = cells * L[k] + grid[:, k]
    return dummies(int(np.prod([L[k] for k in ks])), cells)


# Pure error: factors 0 and 1, the last subscript replicates.
ssA = sse_of([], yv) - sse_of([D[0]], yv)
ssB = sse_of([], yv) - sse_of([D[1]], yv)
ssAB = sse_of([D[0], D[1]], yv) - sse_of([inter(0, 1)], yv)
sse_p = sse_of([inter(0, 1)], yv)
dfs = [2, 3, 6]
dfe_p = len(yv) - 12
tests = []
for df, ss in zip(dfs, [ssA, ssB, ssAB]):
    f = ss / df / (sse_p / dfe_p)
    tests += [df, ss, f, stats.f.sf(f, df, dfe_p)]
ssm = ssA + ssB + ssAB
Fm = ssm / 11 / (sse_p / dfe_p)
cube = yv.reshape(L)
margins = np.zeros((4, 5))
for i in range(4):
    for j in range(5):
        sel = cube[(slice(None) if i == 3 else i), (slice(None) if j == 4 else j)]
        margins[i, j] = sel.mean()
w("an = dblarr(15) & mn = dblarr(20) & te = dblarr(12) & p = 0d")
w("MATHSTAT_102, 5L, s, [3L, 4, 2], %s, 3L, u5, 1L, u7, an, mn, te, p" % arr(yv))
w("check, 'factorial, pure error, effects', te, %s, 1d-9" % arr(tests))
w("check, 'factorial, pure error, model', [p, an[0:1], an[3:4]], %s, 1d-9"
  % arr([stats.f.sf(Fm, 11, dfe_p), 11, dfe_p, ssm, sse_p]))
w("check, 'factorial means', mn, %s, 1d-12" % arr(margins))
# Pooled interactions, order 2 of three factors: the three-way interaction is the error.
ssC = sse_of([], yv) - sse_of([D[2]], yv)
ssAC = sse_of([D[0], D[2]], yv) - sse_of([inter(0, 2)], yv)
ssBC = sse_of([D[1], D[2]], yv) - sse_of([inter(1, 2)], yv)
effs = [(2, ssA), (3, ssB), (1, ssC), (6, ssAB), (2, ssAC), (3, ssBC)]
sse_q = sse_of([], yv) - sum(ss for _, ss in effs)
tests = []
for df, ss in effs:
    f = ss / df / (sse_q / 6)
    tests += [df, ss, f, stats.f.sf(f, df, 6)]
w("te = dblarr(24) & p = 0d")
w("MATHSTAT_102, 5L, s, [3L, 4, 2], %s, 3L, 2L, u6, 1L, u8, u9, te, p" % arr(yv))
w("check, 'factorial, pooled interactions', te, %s, 1d-9" % arr(tests))
w("print, 'CASES', nc\nend")
PY
run_cases 1
out=$(flat "s = 7L & p = 0d & MATHSTAT_101, 5L, s, [2L, 0], [1d, 2], 2L, u5, u6, u7, u8, u9, u10, u11, u12, u13, u14, p")
expect "an empty group" "A group has no observation" "$out"
out=$(flat "s = 7L & p = 0d & MATHSTAT_101, 5L, s, [2L, 2], [1d, 2, 3, 4], 2L, 100d, u6, u7, u8, u9, u10, u11, u12, u13, u14, p")
expect "a confidence of 100" "strictly between 0 and 100" "$out"
out=$(flat "s = 7L & e = dblarr(2) & MATHSTAT_160, 5L, s, [1d, 2, 3], 3L, 10L, 0d, u6, e")
expect "a zero standard error" "positive degrees of freedom and standard error" "$out"
out=$(flat "s = 7L & p = 0d & MATHSTAT_102, 5L, s, [2L, 2], [1d, 2, 3, 4], 2L, 2L, u6, u7, u8, u9, u10, p")
expect "nothing left for the error" "model order must be from 1|No degrees of freedom" "$out"
out=$(flat "s = 7L & p = 0d & MATHSTAT_102, 5L, s, [2L, 2], [1d, 2, 3, 4], 2L, u5, 1L, 1L, u8, u9, u10, p")
expect "pure error and pooling" "not both" "$out"
finish

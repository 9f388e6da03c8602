#!/usr/bin/env bash
# Nested random-effects analysis of variance (MATHSTAT_275): sums of squares
# from projections onto the groups' indicator spaces and expected mean
# squares as traces of those projections with the groups' covariance
# patterns (NumPy), components from them, F tests with scipy.stats.f and
# Satterthwaite intervals with scipy.stats.chi2; balanced and unbalanced
# designs; then the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases - <<'PY'
import sys
import numpy as np
from scipy import stats
sys.path.insert(0, sys.argv[2])
from stat_literals import arr, case_file, nan_arr
w = case_file(sys.argv[1], "pro checknan, name, got, want, tol\n  bad = (finite(got) ne finite(want))\n  k = where(finite(want), nk)\n"
  "  if nk gt 0 then bad = bad or (abs(got[k] - want[k]) / (1 + abs(want[k])) gt tol)\n"
  "  if max(bad) then print, 'BAD ', name, got, want\nend")
rng = np.random.default_rng(275)


def analyse(labels, y, conf):
    """labels[k]: the group (0-based, globally numbered) of each observation at factor k."""
    N, nf = len(y), len(labels)
    Z = [np.ones((N, 1))] + [(lab[:, None] == np.arange(lab.max() + 1)[None, :]).astype(float) for lab in labels] + [np.eye(N)]
    P = [z @ np.linalg.pinv(z) for z in Z]
    ns = nf + 1
    ss = [y @ (P[k + 1] - P[k]) @ y for k in range(ns)]
    df = [np.trace(P[k + 1] - P[k]) for k in range(ns)]
    ms = [a / b for a, b in zip(ss, df)]
    ems = np.zeros((ns, ns))
    for k in range(ns):
        for j in range(k, ns):
            ems[k, j] = np.trace((P[k + 1] - P[k]) @ Z[j + 1] @ Z[j + 1].T) / df[k]
    comp = np.linalg.solve(ems, ms)
    lin = np.linalg.inv(ems)
    rows = []
    alpha = 1 - conf / 100
    csum = np.maximum(comp, 0).sum()
    for k in range(ns):
        F = ms[k] / ms[k + 1] if k < nf else np.nan
        p = stats.f.sf(F, df[k], df[k + 1]) if k < nf else np.nan
        nu = (lin[k] @ ms) ** 2 / ((lin[k] * ms) ** 2 / df).sum()
        lo = nu * comp[k] / stats.chi2.isf(alpha / 2, nu) if comp[k] > 0 else np.nan
        hi = nu * comp[k] / stats.chi2.ppf(alpha / 2, nu) if comp[k] > 0 else np.nan
        rows.append([df[k], ss[k], ms[k], F, p, comp[k], 100 * max(comp[k], 0) / csum, lo, hi])
    packed = [ems[k, j] for k in range(ns) for j in range(k, ns)]
    means = [y.mean()] + [y[lab == g].mean() for lab in labels for g in range(lab.max() + 1)]
    return np.array(rows), packed, means


# Balanced: 3 levels of A, 2 of B within each, 3 observations.
a, b, n = 3, 2, 3
la = np.repeat(np.arange(a), b * n)
lb = np.repeat(np.arange(a * b), n)
y = rng.normal(size=a * b * n) + np.repeat(rng.normal(scale=2, size=a), b * n) + np.repeat(rng.normal(size=a * b), n)
rows, packed, means = analyse([la, lb], y, 90)
w("vc = dblarr(27) & em = dblarr(6) & mn = dblarr(10) & an = dblarr(15) & p = 0d")
w("MATHSTAT_275, 5L, s, 2L, 1L, [3L, 2, 3], %s, 90d, an, vc, em, mn, p" % arr(y))
w("checknan, 'balanced components', vc, %s, 1d-9" % nan_arr(rows))
w("check, 'balanced EMS and means', [em, mn, p], %s, 1d-10" % arr(list(packed) + list(means) + [rows[0][4]]))
w("check, 'balanced EMS by the textbook', em, [6d, 3, 1, 3, 1, 1], 1d-12")
w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
# Unbalanced: A with 2 levels; B: 3 and 2 groups; observations 2, 3, 1, 4, 2.
nb = [3, 2]
nobs = [2, 3, 1, 4, 2]
lb = np.repeat(np.arange(5), nobs)
la = np.repeat(np.repeat(np.arange(2), nb), nobs)
y = rng.normal(size=sum(nobs)) + la * 1.5 + lb * 0.3
rows, packed, means = analyse([la, lb], y, 95)
w("vc = dblarr(27) & em = dblarr(6) & mn = dblarr(8) & p = 0d")
w("MATHSTAT_275, 5L, s, 2L, 0L, [2L, 3, 2, 2, 3, 1, 4, 2], %s, 95d, u7, vc, em, mn, p" % arr(y))
w("checknan, 'unbalanced components', vc, %s, 1d-9" % nan_arr(rows))
w("check, 'unbalanced EMS and means', [em, mn], %s, 1d-10" % arr(list(packed) + list(means)))
# One factor, unequal groups: n0 = (N - sum n_i^2 / N) / (a - 1).
ni = np.array([3, 5, 4])
N = ni.sum()
w("em = fltarr(3) & p = 0.0")
w("MATHSTAT_275, 4L, s, 1L, 0L, [3L, 3, 5, 4], float(%s), 95.0, u7, u8, em, u10, p" % arr(rng.normal(size=N)))
w("check, 'one factor n0', em, %s, 1e-6" % arr([(N - (ni ** 2).sum() / N) / 2, 1, 1]))
w("print, 'CASES', nc\nend")
PY
run_cases 1
out=$(flat "s = 7L & p = 0d & MATHSTAT_275, 5L, s, 2L, 0L, [2L, 3, 2, 2, 3], dblarr(20), 95d, u7, u8, u9, u10, p")
expect "too few counts for the design" "argument 4 \(numbers of levels\) do not describe a nested design" "$out"
out=$(flat "s = 7L & p = 0d & MATHSTAT_275, 5L, s, 1L, 1L, [3L, 1], dblarr(3), 95d, u7, u8, u9, u10, p")
expect "one observation per group" "A source has no degrees of freedom" "$out"
finish

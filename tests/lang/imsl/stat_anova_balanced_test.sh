#!/usr/bin/env bash
# Balanced fixed, random and mixed models (MATHSTAT_276): sums of squares
# from projections onto the effects' indicator spaces (NumPy), expected
# mean squares of the textbook mixed models (unrestricted and restricted),
# exact F tests and a Satterthwaite quasi-F, p-values from scipy.stats.f;
# then the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases - <<'PY'
import itertools
import sys
import numpy as np
from scipy import stats
sys.path.insert(0, sys.argv[2])
from stat_literals import arr, case_file, nan_arr
w = case_file(sys.argv[1])
rng = np.random.default_rng(276)


def proj(grid, factors):
    if not factors:
        Z = np.ones((len(grid), 1))
    else:
        cells = np.zeros(len(grid), int)
        for k in factors:
            cells = cells * (grid[:, k].max() + 1) + grid[:, k]
        Z = (cells[:, None] == np.unique(cells)[None, :]).astype(float)
    return Z @ np.linalg.pinv(Z)


def ss_between(grid, y, big, small):
    """SS of the space of `big` beyond the spaces of the sets in `small`."""
    Pb = proj(grid, big)
    Zs = np.column_stack([proj(grid, s) for s in small])
    Ps = Zs @ np.linalg.pinv(Zs)
    return y @ (Pb - Ps) @ y, np.trace(Pb - Ps)


def idl(lst):
    return "[" + ", ".join("%dL" % v for v in lst) + "]"


# ---- A fixed (3) x B random (4), 2 replicates (factor 3) ----
L = [3, 4, 2]
grid = np.array(list(itertools.product(*[range(v) for v in L])))
y = rng.normal(size=len(grid)) + grid[:, 0] * 0.7 + rng.normal(size=4)[grid[:, 1]]
N = len(y)
ssA, dfA = ss_between(grid, y, [0], [[]])
ssB, dfB = ss_between(grid, y, [1], [[]])
ssAB, dfAB = ss_between(grid, y, [0, 1], [[0], [1]])
ssE, dfE = ss_between(grid, y, [0, 1, 2], [[0, 1]])
msA, msB, msAB, msE = ssA / dfA, ssB / dfB, ssAB / dfAB, ssE / dfE
sst = ((y - y.mean()) ** 2).sum()
for model, fB, dfBden, emsB in ((0, msB / msAB, dfAB, [0, 6, 2, 1]), (1, msB / msE, dfE, [0, 6, 0, 1])):
    an = [[dfA, ssA, msA, msA / msAB, stats.f.sf(msA / msAB, dfA, dfAB)],
          [dfB, ssB, msB, fB, stats.f.sf(fB, dfB, dfBden)],
          [dfAB, ssAB, msAB, msAB / msE, stats.f.sf(msAB / msE, dfAB, dfE)],
          [dfE, ssE, msE, np.nan, np.nan], [N - 1, sst, np.nan, np.nan, np.nan]]
    ems = [[8, 0, 2, 1], emsB, [0, 0, 2, 1], [0, 0, 0, 1]]
    w("an = dblarr(25) & em = dblarr(16) & p = 0d")
    w("MATHSTAT_276, 5L, s, [3L, 4, 2], 2L, [2L, 3], 3L, [1L, 1, 2], [1L, 2, 1, 2], 3L, [%dL], %s, 95d, an, u13, em, u15, p"
      % (model, arr(y)))
    w("want = %s & k = where(finite(want)) & check, 'mixed model %d table', an[k], want[k], 1d-9" % (nan_arr(an), model))
    w("check, 'mixed model %d EMS', em, %s, 1d-12" % (model, arr(ems)))
    w("check, 'mixed model %d p-value of A', p, %s, 1d-9" % (model, arr([an[0][4]])))
    w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
# Variance components of the restricted model: B from (MS_B - MS_E) / 6,
# AB from (MS_AB - MS_E) / 2, the error MS_E.
w("vc = dblarr(27)")
w("MATHSTAT_276, 5L, s, [3L, 4, 2], 2L, [2L, 3], 3L, [1L, 1, 2], [1L, 2, 1, 2], 3L, [1L], %s, 95d, u12, vc, u14, u15, p" % arr(y))
w("check, 'restricted components', vc[[5, 14, 23]], %s, 1d-9" % arr([(msB - msE) / 6, (msAB - msE) / 2, msE]))
# ---- B nested in A: effects {A}, {A, B} ----
L2 = [3, 2, 2]
grid2 = np.array(list(itertools.product(*[range(v) for v in L2])))
y2 = rng.normal(size=len(grid2)) + grid2[:, 0]
sA, dA = ss_between(grid2, y2, [0], [[]])
sBA, dBA = ss_between(grid2, y2, [0, 1], [[0]])
sE2, dE2 = ss_between(grid2, y2, [0, 1, 2], [[0, 1]])
F = (sA / dA) / (sBA / dBA)
w("an = dblarr(20) & em = dblarr(9) & p = 0d")
w("MATHSTAT_276, 5L, s, [3L, 2, 2], 2L, [2L, 3], 2L, [1L, 2], [1L, 1, 2], 3L, u9, %s, 95d, an, u13, em, u15, p" % arr(y2))
w("check, 'nested sums of squares', an[[0, 1, 5, 6, 10, 11]], %s, 1d-9" % arr([dA, sA, dBA, sBA, dE2, sE2]))
w("check, 'nested F of A', [an[3], p], %s, 1d-9" % arr([F, stats.f.sf(F, dA, dBA)]))
w("check, 'nested EMS', em, [4d, 2, 1, 0, 2, 1, 0, 0, 1], 1d-12")
# ---- Three random factors, two-way interactions: a quasi-F for A ----
L3 = [3, 3, 4]
grid3 = np.array(list(itertools.product(*[range(v) for v in L3])))
y3 = rng.normal(size=len(grid3)) + rng.normal(size=3)[grid3[:, 0]] + rng.normal(size=3)[grid3[:, 1]]
s_ = {}
for name, big, small in (("A", [0], [[]]), ("B", [1], [[]]), ("C", [2], [[]]), ("AB", [0, 1], [[0], [1]]),
                         ("AC", [0, 2], [[0], [2]]), ("BC", [1, 2], [[1], [2]]), ("E", [0, 1, 2], [[0, 1], [0, 2], [1, 2]])):
    s_[name] = ss_between(grid3, y3, big, small)
ms = {k: v[0] / v[1] for k, v in s_.items()}
den = ms["AB"] + ms["AC"] - ms["E"]
dfden = den ** 2 / (ms["AB"] ** 2 / s_["AB"][1] + ms["AC"] ** 2 / s_["AC"][1] + ms["E"] ** 2 / s_["E"][1])
Fq = ms["A"] / den
w("an = dblarr(40) & p = 0d")
w("MATHSTAT_276, 5L, s, [3L, 3, 4], 3L, [1L, 2, 3], 6L, [1L, 1, 1, 2, 2, 2], [1L, 2, 3, 1, 2, 1, 3, 2, 3], 3L, u9, %s, 95d, an, u13, u14, u15, p" % arr(y3))
w("check, 'quasi-F of A', [an[3], p], %s, 1d-9" % arr([Fq, stats.f.sf(Fq, s_["A"][1], dfden)]))
w("print, 'CASES', nc\nend")
PY
run_cases 2
out=$(flat "s = 7L & p = 0d & MATHSTAT_276, 5L, s, [2L, 2], 0L, u4, 3L, [1L, 1, 2], [1L, 2, 1, 2], 2L, u9, [1d, 2, 3, 4], 95d, u12, u13, u14, u15, p")
expect "no error left" "No degrees of freedom are left for the error" "$out"
out=$(flat "s = 7L & p = 0d & MATHSTAT_276, 5L, s, [2L, 2, 2], 0L, u4, 2L, [1L, 1], [1L, 1], 3L, u9, dindgen(8), 95d, u12, u13, u14, u15, p")
expect "the same effect twice" "Two effects have the same factors" "$out"
out=$(flat "s = 7L & p = 0d & MATHSTAT_276, 5L, s, [2L, 2, 2], 1L, [4L], 1L, [1L], [1L], 3L, u9, dindgen(8), 95d, u12, u13, u14, u15, p")
expect "a random factor beyond the factors" "random factor's number lies outside" "$out"
finish

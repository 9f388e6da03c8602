# Writes the sign-test and Wilcoxon cases of stat_tests_rank_test.sh, with
# the answers of scipy.stats (binom, mannwhitneyu, wilcoxon).
import sys
import numpy as np
from scipy import stats

rng = np.random.RandomState(1218)
out = open(sys.argv[1], "w")
w = out.write
w("pro check, name, got, want, tol\n  if max(abs(got - want)) gt tol then print, 'BAD ', name, got, want\nend\n")
w("s = 7L & nc = 0 & np = 0L & nz = 0L & pv = 0d & st = dblarr(4) & r2 = dblarr(2)\n")


def lit(x, suffix="d"):
    """A literal of x in the language: double precision by a d exponent."""
    r = repr(float(x))
    if suffix != "d":
        return r
    return r.replace("e", "d") if "e" in r else r + "d"


def arr(v):
    return "[" + ", ".join(lit(x) for x in v) + "]"


def sign(name, x, q=None, pct=None):
    qq = 0.0 if q is None else q
    p_ = 0.5 if pct is None else pct
    pos, zero = int((x > qq).sum()), int((x == qq).sum())
    used = len(x) - zero
    want = stats.binom.sf(pos - 1, used, 1 - p_)
    a4 = "nix" if pct is None else f"{pct}d"
    a5 = "nix" if q is None else f"{q}d"
    w(f"MATHSTAT_186, 5L, s, {arr(x)}, {len(x)}L, {a4}, {a5}, np, nz, pv\n")
    w(f"check, '{name}', [pv, np, nz], {arr([want, pos, zero])}, 1e-10\n")
    w(f"if s ne 0 then print, 'BAD status' & nc = nc + 1\n")


def ranksum(name, x, y):
    r = stats.mannwhitneyu(x, y, use_continuity=True, alternative="two-sided", method="asymptotic")
    allv = np.concatenate([x, y])
    wsum = stats.rankdata(allv)[: len(x)].sum()
    w(f"MATHSTAT_195, 5L, s, {arr(x)}, {arr(y)}, {len(x)}L, {len(y)}L, nix, st, pv\n")
    w(f"check, '{name}', [pv, st[0], st[1], st[3]], {arr([r.pvalue, wsum, r.statistic, r.pvalue])}, 1e-10\n")
    w(f"if s ne 0 then print, 'BAD status' & nc = nc + 1\n")


def signrank(name, x):
    r = stats.wilcoxon(x, zero_method="wilcox", correction=False, method="approx", alternative="two-sided")
    nz = x[x != 0]
    rk = stats.rankdata(np.abs(nz))
    wp, wm = rk[nz > 0].sum(), rk[nz < 0].sum()
    # z from the normal approximation scipy uses (tie-corrected variance)
    m = len(nz)
    _, t = np.unique(np.abs(nz), return_counts=True)
    var = m * (m + 1) * (2 * m + 1) / 24 - (t ** 3 - t).sum() / 48
    z = (wp - m * (m + 1) / 4) / np.sqrt(var)
    w(f"st = dblarr(4) & MATHSTAT_195, 5L, s, {arr(x)}, nix, {len(x)}L, nix, nix, st, r2\n")
    w(f"check, '{name}', [r2, st], {arr([wp, r.pvalue, wp, wm, z, r.pvalue])}, 1e-10\n")
    w(f"MATHSTAT_195, 5L, s, {arr(x)}, nix, {len(x)}L, nix, nix, nix, r2\n")
    w(f"check, '{name}, no statistics', r2, {arr([wp, r.pvalue])}, 1e-10\n")
    w(f"if s ne 0 then print, 'BAD status' & nc = nc + 1\n")


x = np.round(rng.normal(0.3, 1, 40), 1)
sign("sign, median 0", x)
sign("sign, quartile at 0.5 with ties", x, q=0.5, pct=0.25)
sign("sign, small sample", np.array([1.0, 2, 3, -1, 4]))
y = np.round(rng.normal(0, 1, 30), 1)
ranksum("rank sum with ties", x, y)
ranksum("rank sum, separated", np.array([1.0, 2, 3, 4]), np.array([5.0, 6, 7, 8, 9]))
signrank("signed rank with ties and zeros", np.round(x - 0.2, 0))
signrank("signed rank", rng.normal(0.5, 1, 25))
w("print, 'CASES', nc\nend\n")

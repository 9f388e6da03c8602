#!/usr/bin/env bash
# The tests of normality (MATHSTAT_170): Shapiro-Wilk against
# scipy.stats.shapiro (which computes in single precision, hence the
# tolerance) across the three ranges of sample size; Lilliefors' D against
# scipy.stats.kstest with the fitted normal and its p-value by Dallal and
# Wilkinson's formula; the chi-squared test against scipy.stats.chisquare
# over equally probable cells; then the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases - <<'PY'
import sys
import numpy as np
from scipy import stats
w = open(sys.argv[1], "w").write
sys.path.insert(0, sys.argv[2])
from stat_literals import lit, arr
w("pro check, name, got, want\n  if max(abs(got - want) / (abs(want) > 1d-3)) gt 1d-4 then print, 'BAD ', name, got, want\nend\n")
w("s = 7L & nc = 0 & pv = 0d & ww = 0d\n")
rng = np.random.RandomState(170)
cases = [("three values", [1.0, 2, 4]), ("five values", [3.1, 2.2, 5.4, 4.0, 3.3]),
         ("ten values", [2.1, 3.4, 1.9, 5.6, 4.4, 3.3, 2.8, 3.9, 4.1, 3.0]),
         ("an outlier", [1.0, 2, 3, 4, 5, 30]), ("normal, 200", rng.normal(size=200)),
         ("exponential, 80", rng.exponential(size=80)), ("ties", np.round(rng.normal(size=30), 0))]
for name, x in cases:
    r = stats.shapiro(x)
    w(f"MATHSTAT_170, 5L, s, {arr(x)}, {len(x)}L, nix, ww, nix, nix, nix, pv\n")
    w(f"check, '{name}', [ww, pv], {arr([r.statistic, r.pvalue])}\n")
    w("if s ne 0 then print, 'BAD status' & nc = nc + 1\n")
def dallal_wilkinson(d, n):
    if n > 100:
        d, n = d * (n / 100) ** 0.49, 100
    return min(1.0, np.exp(-7.01256 * d * d * (n + 2.78019) + 2.99587 * d * np.sqrt(n + 2.78019)
                           - 0.122119 + 0.974598 / np.sqrt(n) + 1.67997 / n))
for name, x in cases[1:]:
    x = np.asarray(x, float)
    d = stats.kstest(x, "norm", args=(x.mean(), x.std(ddof=1))).statistic
    w(f"dd = 0d & MATHSTAT_170, 5L, s, {arr(x)}, {len(x)}L, dd, nix, nix, nix, nix, pv\n")
    w(f"check, 'Lilliefors, {name}', [dd, pv], {arr([d, dallal_wilkinson(d, len(x))])}\n")
    w("if s ne 0 then print, 'BAD status' & nc = nc + 1\n")
for (name, x), ncat in zip(cases[4:], (10, 6, 5)):
    x = np.asarray(x, float)
    cuts = stats.norm.ppf(np.arange(1, ncat) / ncat, x.mean(), x.std(ddof=1))
    obs = np.bincount(np.searchsorted(cuts, x, side="left"), minlength=ncat)
    r = stats.chisquare(obs, ddof=2)
    w(f"df = 0d & cs = 0d & MATHSTAT_170, 5L, s, {arr(x)}, {len(x)}L, nix, nix, {ncat}L, df, cs, pv\n")
    w(f"check, 'chi-squared, {name}', [df, cs, pv], {arr([ncat - 3, r.statistic, r.pvalue])}\n")
    w("if s ne 0 then print, 'BAD status' & nc = nc + 1\n")
w("print, 'CASES', nc\nend\n")
PY
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% [^L]" "$out"
expect "every case ran" "CASES +16$" "$out"
out=$(flat "s = 7L & p = 0d & MATHSTAT_170, 5L, s, [1d, 2], 2L, nix, nix, nix, nix, nix, p")
expect "two values" "needs 3 to 5000 observations" "$out"
out=$(flat "s = 7L & p = 0d & MATHSTAT_170, 5L, s, [2d, 2, 2, 2], 4L, nix, nix, nix, nix, nix, p")
expect "all equal" "must be finite and not all equal" "$out"
out=$(flat "s = 7L & p = 0d & d = 0d & MATHSTAT_170, 5L, s, [1d, 2, 4], 3L, d, nix, nix, nix, nix, p")
expect "Lilliefors, three values" "needs at least 4 observations" "$out"
out=$(flat "s = 7L & p = 0d & d = 0d & w = 0d & MATHSTAT_170, 5L, s, [1d, 2, 4, 5], 4L, d, w, nix, nix, nix, p")
expect "two tests at once" "argument 4 \(test\) asks for a second test" "$out"
out=$(flat "s = 7L & p = 0d & df = 0d & MATHSTAT_170, 5L, s, [1d, 2, 4, 5], 4L, nix, nix, nix, df, nix, p")
expect "chi-squared result without cells" "argument 7 \(chi-squared result\) needs the number of cells" "$out"
out=$(flat "s = 7L & p = 0d & MATHSTAT_170, 5L, s, [1d, 2, 4, 5], 4L, nix, nix, 3L, nix, nix, p")
expect "three cells" "argument 6 \(number of cells\) must be from 4" "$out"
out=$(flat "s = 7L & p = 0.0 & d = 0.0 & MATHSTAT_170, 4L, s, [1.0, 2, 3, 4], 4L, d, nix, nix, nix, nix, p & print, 'D', d, s")
expect "single precision Lilliefors" "D +0.1[0-9]+ +0" "$out"
out=$(flat "s = 7L & p = 0.0 & w = 0.0 & MATHSTAT_170, 4L, s, [1.0, 2, 3], 3L, nix, w, nix, nix, nix, p & print, 'W', w, p, s")
expect "single precision, evenly spaced" "W +1.0+ +1.0+ +0" "$out"
finish

#!/usr/bin/env bash
# Inference on one normal sample (MATHSTAT_167) against scipy.stats (t test,
# t and chi-squared intervals, the chi-squared test of a variance), then
# the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases - <<'PY'
import sys
import numpy as np
from scipy import stats
w = open(sys.argv[1], "w").write
sys.path.insert(0, sys.argv[2])
from stat_literals import lit, arr
w("pro check, name, got, want\n  if max(abs(got - want)) gt 1d-9 * max(abs(want) > 1) then print, 'BAD ', name, got, want\nend\n")
w("s = 7L & nc = 0 & tt = dblarr(3) & cm = dblarr(2) & cv = dblarr(2) & sd = 0d & ct = dblarr(3) & m = 0d\n")
rng = np.random.RandomState(167)
for name, x, cmean, mu0, cvar, var0 in [("textbook", np.array([4.2, 5.1, 3.9, 4.8, 5.5, 4.4, 4.9, 5.0]), 0.95, 4.5, 0.9, 0.25),
                                       ("larger sample", rng.normal(10, 2, 50), 0.99, 10.0, 0.95, 4.0),
                                       ("two values", np.array([1.0, 3.0]), 0.8, 0.0, 0.5, 1.0)]:
    n = len(x); m = x.mean(); s = x.std(ddof=1); ss = ((x - m) ** 2).sum()
    t = stats.ttest_1samp(x, mu0)
    ci = stats.t.interval(cmean, n - 1, loc=m, scale=s / np.sqrt(n))
    c = ss / var0
    pc = min(1, 2 * min(stats.chi2.cdf(c, n - 1), stats.chi2.sf(c, n - 1)))
    a = (1 - cvar) / 2
    civ = (ss / stats.chi2.ppf(1 - a, n - 1), ss / stats.chi2.ppf(a, n - 1))
    w(f"MATHSTAT_167, 5L, s, {arr(x)}, {n}L, {lit(cmean)}, tt, cm, cv, {lit(mu0)}, {lit(cvar)}, sd, {lit(var0)}, ct, m\n")
    w(f"check, '{name} mean', m, {lit(m)} & check, '{name} sd', sd, {lit(s)}\n")
    w(f"check, '{name} t', tt, {arr([n - 1, t.statistic, t.pvalue])}\n")
    w(f"check, '{name} ci mean', cm, {arr(ci)} & check, '{name} ci var', cv, {arr(civ)}\n")
    w(f"check, '{name} chi', ct, {arr([n - 1, c, pc])}\n")
    w("if s ne 0 then print, 'BAD status' & nc = nc + 1\n")
w("print, 'CASES', nc\nend\n")
PY
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% [^L]" "$out"
expect "every case ran" "CASES +3$" "$out"
n='nix, nix, nix, nix, nix, nix, nix, nix, nix'
out=$(flat "s = 7L & m = 0d & MATHSTAT_167, 5L, s, [1d], 1L, $n, m")
expect "one observation" "At least two observations are needed" "$out"
out=$(flat "s = 7L & m = 0d & MATHSTAT_167, 5L, s, [1d, 2], 2L, 1.5d, nix, nix, nix, nix, nix, nix, nix, nix, m")
expect "confidence outside (0, 1)" "A confidence level must lie strictly between 0 and 1" "$out"
out=$(flat "s = 7L & m = 0d & MATHSTAT_167, 5L, s, [1d, 2], 2L, nix, nix, nix, nix, nix, nix, nix, 0d, nix, m")
expect "variance 0 hypothesized" "The hypothesized variance must be positive" "$out"
out=$(flat "s = 7L & m = 0d & t = dblarr(2) - 9 & MATHSTAT_167, 5L, s, [1d, 2], 2L, nix, t, $(echo ${n#nix, nix, }), m" "print, 'T', min(t eq -9)")
expect "t test group too small" "argument 5 \(t test\) must hold at least 3 elements.*T +1" "$out"
out=$(flat "s = 7L & m = 0.0 & MATHSTAT_167, 4L, s, [1.0, 2, 6], 3L, $n, m & print, 'M', m, s")
expect "single precision" "M +3.0+ +0" "$out"
finish

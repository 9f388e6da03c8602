#!/usr/bin/env bash
# Inference on two normal samples (MATHSTAT_168) against scipy.stats
# (ttest_ind pooled and Welch, t, chi2 and F distributions), then the
# refusals.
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
w("s = 7L & nc = 0\n")
rng = np.random.RandomState(168)
for name, x, y, cm, d0, cv, v0 in [("textbook", np.array([5.1, 4.8, 6.0, 5.5, 5.2, 4.9]), np.array([4.2, 4.6, 4.0, 5.1, 4.4]), 0.95, 0.0, 0.9, 0.2),
                                   ("unequal variances", rng.normal(3, 1, 30), rng.normal(2.5, 3, 12), 0.9, 0.3, 0.95, 2.0)]:
    n1, n2 = len(x), len(y)
    v1, v2 = x.var(ddof=1), y.var(ddof=1)
    dfp = n1 + n2 - 2; vp = ((n1 - 1) * v1 + (n2 - 1) * v2) / dfp
    tp = stats.ttest_ind(x - d0, y, equal_var=True); tw = stats.ttest_ind(x - d0, y, equal_var=False)
    q1, q2 = v1 / n1, v2 / n2; dfw = (q1 + q2) ** 2 / (q1 ** 2 / (n1 - 1) + q2 ** 2 / (n2 - 1))
    diff = x.mean() - y.mean(); sep = np.sqrt(vp * (1 / n1 + 1 / n2)); sew = np.sqrt(q1 + q2)
    cip = stats.t.interval(cm, dfp, loc=diff, scale=sep); ciw = stats.t.interval(cm, dfw, loc=diff, scale=sew)
    a = (1 - cv) / 2
    civ = (dfp * vp / stats.chi2.ppf(1 - a, dfp), dfp * vp / stats.chi2.ppf(a, dfp))
    c = dfp * vp / v0; pc = min(1, 2 * min(stats.chi2.cdf(c, dfp), stats.chi2.sf(c, dfp)))
    f = v1 / v2; pf = min(1, 2 * min(stats.f.cdf(f, n1 - 1, n2 - 1), stats.f.sf(f, n1 - 1, n2 - 1)))
    cir = (f / stats.f.ppf(1 - a, n1 - 1, n2 - 1), f / stats.f.ppf(a, n1 - 1, n2 - 1))
    w("m1 = 0d & m2 = 0d & s1 = 0d & s2 = 0d & vp = 0d & d = 0d & ip = dblarr(2) & iw = dblarr(2) & tp = dblarr(3)"
      " & tw = dblarr(3) & iv = dblarr(2) & ct = dblarr(3) & ir = dblarr(2) & ft = dblarr(4)\n")
    w(f"MATHSTAT_168, 5L, s, {arr(x)}, {arr(y)}, {n1}L, {n2}L, {lit(cm)}, {lit(d0)}, {lit(cv)}, {lit(v0)}, m1, m2, ip, iw,"
      f" tp, tw, vp, iv, ct, s1, s2, ir, ft, d\n")
    w(f"check, '{name} means', [d, m1, m2, s1, s2, vp], {arr([diff, x.mean(), y.mean(), np.sqrt(v1), np.sqrt(v2), vp])}\n")
    w(f"check, '{name} pooled', [tp, ip], {arr([dfp, tp.statistic, tp.pvalue, *cip])}\n")
    w(f"check, '{name} welch', [tw, iw], {arr([dfw, tw.statistic, tw.pvalue, *ciw])}\n")
    w(f"check, '{name} variance', [iv, ct], {arr([*civ, dfp, c, pc])}\n")
    w(f"check, '{name} ratio', [ft, ir], {arr([n1 - 1, n2 - 1, f, pf, *cir])}\n")
    w("if s ne 0 then print, 'BAD status' & nc = nc + 1\n")
w("print, 'CASES', nc\nend\n")
PY
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% [^L]" "$out"
expect "every case ran" "CASES +2$" "$out"
n17='nix, nix, nix, nix, nix, nix, nix, nix, nix, nix, nix, nix, nix, nix, nix, nix, nix'
out=$(flat "s = 7L & d = 0d & MATHSTAT_168, 5L, s, [1d], [1d, 2], 1L, 2L, $n17, d")
expect "one observation" "Each sample needs at least two observations" "$out"
out=$(flat "s = 7L & d = 0d & MATHSTAT_168, 5L, s, [1d, 1], [1d, 2], 2L, 2L, $n17, d")
expect "zero variance" "variance must be positive" "$out"
out=$(flat "s = 7L & d = 0d & m = 0d & MATHSTAT_168, 5L, s, [1d, 2, 4], [1d, 3], 3L, 2L, nix, nix, nix, nix, nix, m, ${n17#nix, nix, nix, nix, nix, nix, }, d & print, 'M2', m, s")
expect "only the second mean" "M2 +2.0+ +0" "$out"
out=$(flat "s = 7L & d = 0d & MATHSTAT_168, 5L, s, [1d, 2], [1d, 2], 3L, 2L, $n17, d")
expect "first sample too short" "argument 2 \(first sample\) must hold at least 3 elements" "$out"
finish

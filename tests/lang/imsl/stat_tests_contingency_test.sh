#!/usr/bin/env bash
# Contingency tables (MATHSTAT_125) against scipy.stats.chi2_contingency
# (Pearson and likelihood ratio, no continuity correction), then the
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
w("s = 7L & nc = 0 & pv = 0d\n")
for name, t in [("2 x 2", [[12, 5], [7, 15]]), ("3 x 4 with an empty cell", [[10, 0, 3, 7], [4, 8, 9, 2], [6, 5, 1, 11]]),
                ("independent rows", [[2, 4, 6], [1, 2, 3]])]:
    t = np.array(t, float); r, c = t.shape
    x2, p, df, e = stats.chi2_contingency(t, correction=False)
    g2, pg, _, _ = stats.chi2_contingency(t, correction=False, lambda_="log-likelihood")
    w(f"g1 = dblarr(3) & g2 = dblarr(3) & ex = dblarr({r * c}) & cc = dblarr({r * c}) & tot = dblarr({r + c}) & sr = dblarr({r * c})\n")
    w(f"MATHSTAT_125, 5L, s, {arr(t)}, {r}L, {c}L, g1, g2, ex, cc, tot, sr, pv\n")
    w(f"check, '{name} p', pv, {lit(p)} & check, '{name} pearson', g1, {arr([df, x2, p])}\n")
    w(f"check, '{name} lr', g2, {arr([df, g2, pg])} & check, '{name} expected', ex, {arr(e)}\n")
    w(f"check, '{name} cells', cc, {arr((t - e) ** 2 / e)} & check, '{name} residuals', sr, {arr((t - e) / np.sqrt(e))}\n")
    w(f"check, '{name} totals', tot, {arr(np.concatenate([t.sum(1), t.sum(0)]))}\n")
    w("if s ne 0 then print, 'BAD status' & nc = nc + 1\n")
w("print, 'CASES', nc\nend\n")
PY
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% [^L]" "$out"
expect "every case ran" "CASES +3$" "$out"
out=$(flat "s = 7L & pv = 0d & g = dblarr(3) - 9 & MATHSTAT_125, 5L, s, [1d, 2, 0, 0], 2L, 2L, g, nix, nix, nix, nix, nix, pv" "print, 'G', min(g eq -9)")
expect "an empty row" "A row of the table is empty.*G +1" "$out"
out=$(flat "s = 7L & pv = 0d & MATHSTAT_125, 5L, s, [1d, -2, 3, 4], 2L, 2L, nix, nix, nix, nix, nix, nix, pv")
expect "a negative count" "The counts must be finite and not negative" "$out"
out=$(flat "s = 7L & pv = 0d & MATHSTAT_125, 5L, s, [1d, 2], 1L, 2L, nix, nix, nix, nix, nix, nix, pv")
expect "one row" "at least two rows and two columns" "$out"
out=$(flat "s = 7L & pv = 0d & MATHSTAT_125, 5L, s, [1d, 2, 3], 2L, 2L, nix, nix, nix, nix, nix, nix, pv")
expect "table too short" "argument 2 \(table\) must hold at least 4 elements" "$out"
out=$(flat "s = 7L & pv = 0.0 & g = fltarr(3) & MATHSTAT_125, 4L, s, [5.0, 5, 5, 5], 2L, 2L, g, nix, nix, nix, nix, nix, pv & print, 'P', pv, g, s")
expect "single precision, no association" "P +1.0+ +1.0+ +0.0+ +1.0+ +0" "$out"
finish

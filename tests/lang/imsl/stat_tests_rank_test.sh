#!/usr/bin/env bash
# The sign test (MATHSTAT_186) and Wilcoxon's rank-sum and signed-rank tests
# (MATHSTAT_195) against scipy.stats, then the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
/usr/bin/python3 -W ignore "$here/stat_tests_rank_make.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% [^L]" "$out"
expect "every case ran" "CASES +7$" "$out"
out=$(flat "s = 7L & pv = 0d & MATHSTAT_186, 5L, s, [0d, 0], 2L, nix, nix, nix, nix, pv")
expect "every value on the percentile" "Every observation equals the percentile" "$out"
out=$(flat "s = 7L & pv = 0d & MATHSTAT_186, 5L, s, [1d, 2], 2L, 1.5d, nix, nix, nix, pv")
expect "percentage outside (0, 1)" "The percentage must lie strictly between 0 and 1" "$out"
out=$(flat "s = 7L & pv = 0d & MATHSTAT_186, 5L, s, [1d, 2], 3L, nix, nix, nix, nix, pv")
expect "sample too short" "argument 2 \(observations\) must hold at least 3 elements" "$out"
out=$(flat "s = 7L & pv = 0d & MATHSTAT_186, 5L, s, [1d, 2], 2L, nix, nix, 0d, nix, pv")
expect "count output of another type" "argument 6 \(positive deviations\) must be of type LONG" "$out"
out=$(flat "s = 7L & pv = 0d & MATHSTAT_195, 5L, s, [1d, 2], [3d], 2L, 1L, -1d, nix, pv")
expect "negative fuzz" "The fuzz must not be negative" "$out"
out=$(flat "s = 7L & r = dblarr(2) & MATHSTAT_195, 5L, s, [0d, 0], nix, 2L, nix, nix, nix, r")
expect "only zeros" "Every observation is zero or missing" "$out"
out=$(flat "s = 7L & r = dblarr(1) & MATHSTAT_195, 5L, s, [1d, 2], nix, 2L, nix, nix, nix, r")
expect "signed-rank result too small" "argument 8 \(result\) must hold at least 2 elements" "$out"
out=$(flat "s = 7L & pv = 0.0 & st = fltarr(4) & MATHSTAT_195, 4L, s, [1.0, 2, 3], [4.0, 5], 3L, 2L, nix, st, pv & print, 'W', st[0], s")
expect "single precision" "W +6.0+ +0" "$out"
finish

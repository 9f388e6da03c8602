#!/usr/bin/env bash
# Simple statistics (MATHSTAT_187) against numpy/scipy.stats on the same data,
# then the argument checks (refused before anything is written) and the
# layer's refusals of bad levels, frequencies and sizes.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_simplestat.py
run_cases 11
# call <data> <nobs> <levels> <frequencies> <output>: prints the status and
# whether the output kept its marker values.
call() {
  flat "s = 7L & r = $5 & r[*] = -9 & MATHSTAT_187, 5L, s, $1, $2, 2L, $3, nix, $4, nix, nix, nix, r" \
       "print, 'STATUS', s, 'UNTOUCHED', min(r eq -9)"
}
d='reform(dindgen(10), 2, 5)'
out=$(call "$d" 5L '95d, 95d' nix 'dblarr(2, 13)')
expect "output too small" 'argument 12 \(statistics\) must hold at least 28 elements.*STATUS +7 *UNTOUCHED +1' "$out"
out=$(call "float($d)" 5L '95d, 95d' nix 'dblarr(2, 14)')
expect "data of another type" 'argument 2 \(data\) must be of type DOUBLE.*UNTOUCHED +1' "$out"
out=$(call "$d" -5L '95d, 95d' nix 'dblarr(2, 14)')
expect "negative count" 'argument 3 \(number of observations\) must not be negative' "$out"
out=$(call "$d" 6L '95d, 95d' nix 'dblarr(2, 14)')
expect "more observations than data" 'argument 2 \(data\) must hold at least 12 elements.*UNTOUCHED +1' "$out"
out=$(call "$d" 5L '95d, 95d' '[1d, 2, 3]' 'dblarr(2, 14)')
expect "short frequencies" 'argument 8 \(frequencies\) must hold at least 5 elements.*UNTOUCHED +1' "$out"
out=$(call "$d" 5L '95d, 95' nix 'dblarr(2, 14)')
expect "level of another type" 'argument 6 \(confidence of the variances\) must be of type DOUBLE' "$out"
out=$(call "$d" 5L '100d, 95d' nix 'dblarr(2, 14)')
expect "level out of range" 'IMSL_SIMPLESTAT: Terminal error: STAT_ARG_OUT_OF_DOMAIN: A confidence level must lie strictly between 0 and 100 percent' "$out"
out=$(call "$d" 5L '95d, 95d' '[1d, 2, 3, 4, 0.5]' 'dblarr(2, 14)')
expect "fractional frequency" 'Frequencies must be non-negative whole numbers' "$out"
out=$(call "$d" 0L '95d, 95d' nix 'dblarr(2, 14)')
expect "no observations" 'The numbers of observations and of variables must be positive' "$out"
# The session goes on after a refusal.
out=$(flat "r = dblarr(2, 14) & MATHSTAT_187, 5L, s, $d, 5L, 2L, 0d, 95d, nix, nix, nix, nix, nix, r" \
           "s = 7L & MATHSTAT_187, 5L, s, $d, 5L, 2L, 95d, 95d, nix, nix, nix, nix, nix, r & print, 'MEAN', r[*, 0], s")
expect "usable after an error" 'MEAN +4.0+ +5.0+ +0' "$out"
finish

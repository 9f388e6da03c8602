#!/usr/bin/env bash
# The optional arguments of the regression procedures (MATHSTAT_162, 161,
# 174, 173) against NumPy and scipy.stats references, then the refusals of
# bad option values.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_regress_options.py
run_cases 38

fit="x = [[1d, 2], [2, 1], [3, 5], [4, 3], [5, 8]] & y = [3d, 4, 9, 8, 14] & c = dblarr(3) & s = 7L & info = 0b"
# fit162 <arg 7> <arg 8> <arg 9>: weights, tolerance, frequencies
fit162() { echo "MATHSTAT_162, 5L, s, x, y, 5L, 2L, u6, $1, $2, $3, u10, u11, u12, info, u14, u15, u16, u17, u18, c"; }
out=$(flat "$fit" "$(fit162 '[1d, 1, -1, 1, 1]' u8 u9)")
expect "a negative weight" "The weights must be finite and not negative" "$out"
out=$(flat "$fit" "$(fit162 u7 u8 '[1d, 1, 1.5, 1, 1]')")
expect "a fractional frequency" "The frequencies must be whole numbers" "$out"
out=$(flat "$fit" "$(fit162 u7 1.5d u9)")
expect "a tolerance of 1.5" "The tolerance must lie in \[0, 1\)" "$out"
out=$(flat "$fit" "$(fit162 '[0d, 0, 0, 0, 0]' u8 u9)")
expect "every weight 0" "No observation is left" "$out"
out=$(flat "$fit" "$(fit162 u7 u8 u9)" "r = dblarr(5)" \
  "MATHSTAT_161, 5L, s, info, long(n_elements(info)), x, 2L, 5L, u7, u8, u9, u10, u11, u12, u13, r, u15, u16, u17, u18, r")
expect "residuals without y" "need the observed values \(Y\)" "$out"
out=$(flat "$fit" "$(fit162 u7 u8 u9)" "p = dblarr(5)" \
  "MATHSTAT_161, 5L, s, info, long(n_elements(info)), x, 2L, 5L, u7, 100d, u9, u10, u11, u12, u13, u14, u15, u16, u17, u18, p")
expect "a confidence of 100" "strictly between 0 and 100 percent" "$out"
out=$(flat "$fit" "$(fit162 u7 u8 u9)" "p = dblarr(5) & ci = dblarr(9)" \
  "MATHSTAT_161, 5L, s, info, long(n_elements(info)), x, 2L, 5L, u7, u8, u9, ci, u11, u12, u13, u14, u15, u16, u17, u18, p")
expect "an interval array of n elements" "argument 10 \(Scheffe intervals\) must hold at least 10 elements" "$out"
out=$(flat "$fit" "MATHSTAT_162, 5L, s, x, y, 5L, 2L, u6, u7, u8, u9, u10, u11, u12, u13, u14, u15, u16, 0d, u18, c")
expect "a rank of another type" "argument 17 \(rank\) must be of type LONG" "$out"
out=$(flat "c = dblarr(4) & s = 7L & MATHSTAT_174, 5L, s, [1d, 1, 2, 2, 3], [1d, 2, 3, 4, 5], 3L, 5L, u6, u7, u8, u9, u10, u11, u12, u13, u14, u15, c")
expect "a cubic through three distinct x" "needs at least 4 distinct values of x; there are 3" "$out"
finish

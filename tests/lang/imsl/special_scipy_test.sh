#!/usr/bin/env bash
# The special-function procedures of the numerical kit against
# scipy.special/scipy.stats on the same data: every MATHSTAT_135 row (and its
# second function) in FLOAT and DOUBLE, the complex Bessel sequences of
# MATHSTAT_104, and MATHSTAT_111, 149, 172, 213 and 263.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_special.py
run_cases '2[0-9][0-9]'

# Non-centralities beyond the range of the library's Poisson series: values
# at once, continuous across the change of method, inverses that come back;
# a failure inside a distribution's evaluation is the procedure's error and
# the session goes on.
out=$(printf '%s\n' '!quiet = 1' 's = 0L' \
  "lo = [0d] & MATHSTAT_135, 5L, s, [0.999d9], 1L, 0L, 'CHISQCDF_NC', lo, [2d], [0.999d9]" \
  "hi = [0d] & MATHSTAT_135, 5L, s, [1.001d9], 1L, 0L, 'CHISQCDF_NC', hi, [2d], [1.001d9]" \
  "print, 'across', abs(hi - lo) lt 1d-8" \
  "r = [0d] & MATHSTAT_135, 5L, s, [1d10], 1L, 0L, 'CHISQCDF_NC', r, [2d], [1d10] & print, 'cdf', r, format='(a,f12.8)'" \
  "q = [0d] & MATHSTAT_135, 5L, s, r, 1L, 1L, 'CHISQCDF_NC', q, [2d], [1d10] & print, 'inverse', q / 1d10, format='(a,f12.8)'" \
  "q = [0d] & MATHSTAT_135, 5L, s, [0.01d], 1L, 1L, 'CHISQCDF_NC', q, [2d], [1d10]" \
  "r = [0d] & MATHSTAT_135, 5L, s, q, 1L, 0L, 'CHISQCDF_NC', r, [2d], [1d10] & print, 'tail', abs(r - 0.01d) lt 1d-9" \
  "r = 0d & MATHSTAT_263, 5L, s, 1d, 5L, 1d10, u5, r" \
  "r = [0d] & MATHSTAT_135, 5L, s, [0.5d], 1L, 1L, 'BETACDF', r, [1d300], [3d]" \
  "print, 'alive'" | timeout 20 "$KWO" -quiet 2>&1)
expect "continuous at the change of method" '^across +1$' "$out"
expect "huge non-centrality" '^cdf  0\.49999801$' "$out"
expect "its inverse" '^inverse  1\.00000000$' "$out"
expect "lower tail round trip" '^tail +1$' "$out"
expect "non-central t failure" 'IMSL_TCDF: Terminal error: STAT_PRECISION_LOST: The value of' "$out"
expect "beta inverse failure" 'IMSL_BETACDF: Terminal error: STAT_PRECISION_LOST: The value of' "$out"
expect "session goes on" '^alive$' "$out"
finish

#!/usr/bin/env bash
# Least squares under linear constraints and bounds (MATHSTAT_221) against
# scipy.optimize on the same problems; inconsistent constraints raise the
# fatal error.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_lsq.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +15$" "$out"
out=$(session "s = 7L & x = dblarr(1) & r = dblarr(1) & MATHSTAT_221, 5L, s, 1L, 1L, 2L, [1d], [1d], [1d, 1], [0d, 2], [1d, 0], [-1d30], [1d30], 0d, 0d, [1L, 2L], r, 100L, x" | tr '\n' ' ' | tr -s ' ')
expect "inconsistent constraints" "IMSL_LINLSQ: Fatal error: MATH_INCONSISTENT_CONSTRAINTS" "$out"
finish

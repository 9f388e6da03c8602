#!/usr/bin/env bash
# The special-function procedures of the numerical kit against
# scipy.special/scipy.stats on the same data: every MATHSTAT_135 row (and its
# second function) in FLOAT and DOUBLE, the complex Bessel sequences of
# MATHSTAT_104, and MATHSTAT_111, 149, 172, 213 and 263.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_special.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +2[0-9][0-9]$" "$out"
finish

#!/usr/bin/env bash
# The minimiser of the numerical kit against SciPy on the same problems:
# MATHSTAT_142 (functions written in the language, with and without their
# derivative, FLOAT and DOUBLE) against minimize_scalar(method='bounded').
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_minimize.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +3[0-9]$" "$out"
finish

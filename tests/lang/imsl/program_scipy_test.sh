#!/usr/bin/env bash
# The programming and least-squares procedures of the numerical kit against
# SciPy on the same problems: MATHSTAT_154 against linprog (HiGHS, with its
# marginals), 178 against the KKT system and SLSQP, 218 and 501 against
# SLSQP, 163 against least_squares (with and without bounds), FLOAT and
# DOUBLE.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_program.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +26$" "$out"
finish

#!/usr/bin/env bash
# LA_LEAST_SQUARES (every method; full-rank over- and underdetermined and a
# rank-deficient system), LA_LEAST_SQUARE_EQUALITY, LA_GM_LINEAR_MODEL and
# LA_SVD against NumPy on the same data, FLOAT to DCOMPLEX.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_lsq.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' "!quiet = 1" ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no case differs" "BAD|%" "$out"
expect "every case ran" "CASES +[0-9]+$" "$out"
finish

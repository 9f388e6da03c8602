#!/usr/bin/env bash
# LA_EIGENQL (every method, RANGE, SEARCH_RANGE, the three kinds of definite
# pair), LA_TRIRED and LA_TRIQL against NumPy/SciPy on the same data, FLOAT
# to DCOMPLEX.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_eig.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' "!quiet = 1" ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no case differs" "BAD|%" "$out"
expect "every case ran" "CASES +[0-9]+$" "$out"
finish

#!/usr/bin/env bash
# LA_EIGENPROBLEM (one matrix with both eigenvector sets, condition numbers and
# every BALANCE; pairs with ALPHA and BETA), LA_ELMHES and LA_HQR (with the
# Schur form) against NumPy/SciPy on the same data, FLOAT to DCOMPLEX.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_geig.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' "!quiet = 1" ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no case differs" "BAD|%" "$out"
expect "every case ran" "CASES +[0-9]+$" "$out"
finish

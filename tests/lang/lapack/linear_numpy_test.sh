#!/usr/bin/env bash
# The LA_* linear-system routines against NumPy/SciPy on the same data: the
# inverse, LU (factors, pivots, solutions, refinement), Cholesky (both
# triangles) and tridiagonal solutions, FLOAT to DCOMPLEX, right-hand sides
# [n], [1, n] and [k, n].
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_linear.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' "!quiet = 1" ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no case differs" "BAD|%" "$out"
expect "every case ran" "CASES +144$" "$out"
finish

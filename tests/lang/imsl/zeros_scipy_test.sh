#!/usr/bin/env bash
# The zero finders of the numerical kit against SciPy and NumPy on the same
# problems: MATHSTAT_196 (functions written in the language) against
# brentq, 197 (polynomials, both methods, real and complex) against
# numpy.roots, 198 (systems, with and without a Jacobian) against
# scipy.optimize.root(method='hybr').
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_zeros.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +2[0-9]$" "$out"
finish

#!/usr/bin/env bash
# Principal components (MATHSTAT_175), factor analysis (137), k-means
# clustering (153) and discriminant analysis (281) of the numerical kit
# against numpy.linalg.eigh, scipy.optimize likelihood and generalized least
# squares fits, alpha and image factoring in NumPy, scipy's kmeans2
# and discriminant scores written out with numpy.linalg, with the refusal
# rows.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_multivar.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +104$" "$out"
finish

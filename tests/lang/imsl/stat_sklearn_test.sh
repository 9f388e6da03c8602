#!/usr/bin/env bash
# Cross-checks of the multivariate procedures against scikit-learn on data
# made with a fixed seed: k-means from the same start (MATHSTAT_153),
# principal components (175), maximum-likelihood factor analysis (137),
# the posterior probabilities of linear and quadratic discriminant analysis
# and the linear functions (281); see fixtures/make_sklearn.py.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -c 'import sklearn' 2>/dev/null ||
  { echo "FAIL: the reference needs python3-sklearn (Debian package), which is not installed"; exit 1; }
/usr/bin/python3 -W ignore "$here/fixtures/make_sklearn.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +25$" "$out"
finish

#!/usr/bin/env bash
# Variance-covariance matrices of the numerical kit (MATHSTAT_126) against
# numpy.cov: a textbook set, random data, a large offset, zero variance, two
# rows, one variable; every matrix kind with frequencies, weights and
# missing rows (left out or by pairs) against the same sums written out in
# NumPy, with the counts, means and sums of weights; and the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_covar.py
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +258$" "$out"
finish

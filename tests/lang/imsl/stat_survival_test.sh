#!/usr/bin/env bash
# Parametric survival models of the numerical kit (MATHSTAT_284: Weibull,
# exponential, log-normal, log-logistic and logistic fits with right, left
# and interval censoring, a class variable with an interaction, frequencies
# and a fixed part, survival and hazard estimates) against maximum-
# likelihood fits on scipy.stats distributions, with the refusal rows.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_survival.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +52$" "$out"
finish

#!/usr/bin/env bash
# Multiple and polynomial regression of the numerical kit (MATHSTAT_162 and
# 174 fit, 161 and 173 predict from the PREDICT_INFO arrays) against
# numpy.linalg.lstsq and numpy.polyfit, with the arrays' checks: every corrupted array is refused before the record is used.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_regress.py
out=$(printf '%s\n' '!quiet = 1' "rg_file = '$work/info.bin'" ".run $work/cases.pro" | KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +82$" "$out"
finish

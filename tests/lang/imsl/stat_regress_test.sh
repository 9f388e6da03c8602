#!/usr/bin/env bash
# Multiple regression of the numerical kit (MATHSTAT_162 fits, MATHSTAT_161
# predicts from the PREDICT_INFO array) against numpy.linalg.lstsq, with the
# array's checks: every corrupted array is refused before the record is used.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_regress.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' "rg_file = '$work/info.bin'" ".run $work/cases.pro" | KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +56$" "$out"
finish

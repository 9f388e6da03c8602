#!/usr/bin/env bash
# Time series of the numerical kit (MATHSTAT_103 ARMA fits, with backcasting, and forecasts, 132 differencing, 251 Box-Cox,
# 255 autocorrelations, 262 partial autocorrelations, 264 lack of fit, 266
# GARCH, 312 Kalman steps) against NumPy and SciPy references, with the
# refusal rows.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_tseries.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +107$" "$out"
finish

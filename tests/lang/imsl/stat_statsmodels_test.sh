#!/usr/bin/env bash
# Cross-checks of the statistics procedures against statsmodels on data
# made with a fixed seed: GLMs (MATHSTAT_282), the exponential survival
# model (284) as a Poisson GLM with an offset, AR and ARMA fits (103),
# autocorrelations (255), partial autocorrelations (262), Ljung-Box (264),
# Box-Cox (251), ANOVA tables (101, 102) and stepwise selection (192) run
# on refitted models; see fixtures/make_statsmodels.py.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -c 'import statsmodels, pandas' 2>/dev/null ||
  { echo "FAIL: the reference needs python3-statsmodels (Debian package), which is not installed"; exit 1; }
/usr/bin/python3 -W ignore "$here/fixtures/make_statsmodels.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +66$" "$out"
finish

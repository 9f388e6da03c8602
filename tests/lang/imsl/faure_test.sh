#!/usr/bin/env bash
# Faure sequences through MATHSTAT_313/314/315 against a direct Python Faure
# generator: default and given bases and skips, DOUBLE and FLOAT, and a
# sequence continued over several calls with its state in the caller's
# variables.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 "$here/fixtures/make_faure.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +2[0-9]$" "$out"
finish

#!/usr/bin/env bash
# Day numbers from 1 January 1900 (MATHSTAT_130) and back (131) against
# Python's datetime and a Julian-calendar formula before 15 October 1582.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 "$here/fixtures/make_dates.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +28$" "$out"
finish

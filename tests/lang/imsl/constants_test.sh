#!/usr/bin/env bash
# Named constants (MATHSTAT_124) in SI units and converted to others against
# scipy.constants; unknown names, unknown units and units of another
# dimension are refused by the layer.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 "$here/fixtures/make_constants.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% " "$out"
expect "every case ran" "CASES +46$" "$out"
# the message layout wraps long lines: compare on one line
flat() { session "$@" | tr '\n' ' ' | tr -s ' '; }
out=$(flat "s = 7L & r = 0d & MATHSTAT_124, 5L, s, 'NoSuchConstant', '', r")
expect "unknown name" 'IMSL_CONSTANT: Terminal error: MATH_ARG_OUT_OF_DOMAIN: "NoSuchConstant" names no' "$out"
out=$(flat "s = 7L & r = 0d & MATHSTAT_124, 5L, s, 'SpeedLight', 'parsnip/s', r")
expect "unknown units" 'The units "parsnip/s" are not understood' "$out"
out=$(flat "s = 7L & r = 0d & MATHSTAT_124, 5L, s, 'SpeedLight', 'kg', r")
expect "units of another dimension" 'The units "kg" do not measure SpeedLight' "$out"
finish

#!/usr/bin/env bash
# Named constants (MATHSTAT_124) in SI units and converted to others against
# scipy.constants; unknown names, unknown units and units of another
# dimension are refused by the layer.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_constants.py
run_cases 46
# the message layout wraps long lines: compare on one line
out=$(flat "s = 7L & r = 0d & MATHSTAT_124, 5L, s, 'NoSuchConstant', '', r")
expect "unknown name" 'IMSL_CONSTANT: Terminal error: MATH_ARG_OUT_OF_DOMAIN: "NoSuchConstant" names no' "$out"
out=$(flat "s = 7L & r = 0d & MATHSTAT_124, 5L, s, 'SpeedLight', 'parsnip/s', r")
expect "unknown units" 'The units "parsnip/s" are not understood' "$out"
out=$(flat "s = 7L & r = 0d & MATHSTAT_124, 5L, s, 'SpeedLight', 'kg', r")
expect "units of another dimension" 'The units "kg" do not measure SpeedLight' "$out"
finish

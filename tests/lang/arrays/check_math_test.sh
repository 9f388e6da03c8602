#!/usr/bin/env bash
# CHECK_MATH with its print flag: one message per pending bit, in report order,
# then the bits are clear.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"
out=$(printf 'z = 0.0\nr = sqrt(-1.0) + 1.0 / z & print, check_math(1) & print, check_math(print=1)\nr = 1.0 / z & print, check_math(/print, mask=128) & print, check_math()\nexit\n' |
  "$KWO" -quiet 2>&1)
fails=0
want=$'% Program caused arithmetic error: Floating divide by 0\n% Program caused arithmetic error: Floating illegal operand\n'
want+=$'         144\n           0\n           0\n          16'
[ "$out" = "$want" ] || { echo "FAIL: unexpected output:"; echo "$out"; fails=1; }
[ $fails -eq 0 ] && echo "PASS"
exit $fails

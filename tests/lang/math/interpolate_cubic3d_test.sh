#!/usr/bin/env bash
# INTERPOLATE with CUBIC and three location arguments: the notice is printed
# on the first such call of the session only, and the values are trilinear.
. "$(dirname "$0")/../lib/testlib.sh"
out=$(session 't = findgen(3, 4, 5) ^ 2' \
  'a = interpolate(t, 0.5, 1.25, 2.75, /cubic)' \
  'b = interpolate(t, [0.5, 1.5], [1.25, 2], [2.75, 0.5], cubic = -0.5)' \
  'print, a eq interpolate(t, 0.5, 1.25, 2.75), array_equal(b, interpolate(t, [0.5, 1.5], [1.25, 2], [2.75, 0.5]))' \
  'exit')
expect "notice" '^% INTERPOLATE: +Cubic interpolation not supported with 3D\.  Using linear\.$' "$out"
same "$(grep -c 'Cubic interpolation not supported' <<<"$out")" 1 "notice count"
expect "trilinear values" '^ +1 +1$' "$out"
finish

#!/usr/bin/env bash
# DRAW_ROI with PSYM 9 or more: the message is printed and the call goes on
# as without a symbol (dots for points, lines for paths), as PLOTS draws them.
. "$(dirname "$0")/../lib/testlib.sh"

px="[4, 10, 22, 33]"
py="[5, 20, 8, 25]"
for c in "0:3" "1:0"; do
  type=${c%%:*} ref=${c##*:}
  out=$(session "set_plot, 'z'" "device, set_resolution = [40, 30]" \
    "r = obj_new('KWOanROI', $px, $py, type = $type)" \
    "erase & draw_roi, r, /device, color = 255, psym = 12 & a = tvrd()" \
    "erase & plots, $px, $py, /device, color = 255, psym = $ref & b = tvrd()" \
    "print, 'SAME=', array_equal(a, b), ' LIT=', long(total(a ne 0))" exit)
  expect "type $type: message" '^% DRAW_ROI: PSYM \(plotting symbol\) out of range' "$out"
  expect "type $type: drawn as PSYM $ref" '^SAME=   1 LIT= +[1-9][0-9]*$' "$out"
done
finish

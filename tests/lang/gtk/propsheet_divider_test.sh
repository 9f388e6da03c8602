#!/usr/bin/env bash
# The name column's divider of a property sheet on an X server of the
# test's own: pressed in the header row at the divider and dragged, it moves
# the names column to the pointer, and the name cells keep that width
# (each layout once took the best fit again), until SET_VALUE gives new
# components.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup propsheet_edit.pro

rect s -1 -1  # the corner: its width is the name column's
sx=$rx sy=$ry n0=$rw
[ "$sx" -ge 0 ] || { fail "the sheet's corner is not shown"; finish; }
want=$((n0 + 40))
press_move $((sx + n0)) $((sy + rh / 2)) $((sx + want)) $((sy + rh / 2))
xdotool mouseup 1
for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  rect s -1 -1
  [ "$rw" != "$n0" ] && break
  sleep 0.1
done
same "$rw" "$want" "the names column follows the dragged divider (was $n0)"
rect s -1 0
same "$rw" "$want" "the name cells take the dragged width"
# New components: the names column takes the best fit again.
send "widget_control, s, set_value = p"
for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  rect s -1 -1
  [ "$rw" = "$n0" ] && break
  sleep 0.1
done
same "$rw" "$n0" "the names column after SET_VALUE"
finish

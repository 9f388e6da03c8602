#!/usr/bin/env bash
# The painted table and tree on an X server of the test's own: each cell
# and tree label shows its colour (the cell's own background, the highlight
# of the selection, the headers' face) at the rectangle the model gives it,
# and its text's ink lies inside that rectangle; expand and check boxes are
# drawn in their columns.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup grid_show.pro

sys_colour highlight && hl=$colour
sys_colour window_bk && win=$colour
send "widget_control, l2, /set_tree_select"
ask "widget_info(tr, /tree_select) eq l2"

specs=()
# id col row colour ink
while read -r id col row colour ink; do
  rect "$id" "$col" "$row" || finish
  [ "$rx" -ge 0 ] || { fail "$id ($col, $row) not in view"; continue; }
  specs+=("$rx,$ry,$rw,$rh,$colour,$ink")
done <<EOF2
t 1 1 FFFF00 1
t 0 0 $hl 1
t 2 0 $win 1
t 3 2 $win 1
t 1 -1 F0F0F0 1
t -1 2 F0F0F0 1
top 0 0 $win 1
l2 0 0 $hl 1
l1 1 0 $win 1
c 2 0 $win 1
EOF2
# Right of a label nothing is drawn: its text stays inside its own box.
rect top 0 0
specs+=("$((rx + rw + 2)),$ry,40,$rh,$win,0")
# Waits for the first frame: the window's pixels settle once shown.
settled colors "colours and ink at the model's rectangles" "${specs[@]}"

# A change of the model repaints: a new background for cell (2, 0).
send "widget_control, t, background_color = [0, 255, 0], use_table_select = [2, 0, 2, 0]"
rect t 2 0
settled colors "cell repainted in its new colour" "$rx,$ry,$rw,$rh,00FF00,1"

send "widget_control, b, /destroy" "exit"
session_wait
same "$?" 0 "session ends cleanly"
finish

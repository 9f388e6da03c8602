#!/usr/bin/env bash
# Views moved far in a big table and a big tree, on an X server of the
# test's own, show the right rows: after a jump of the 1000 x 1000 table
# (both directions), a wheel notch and a page down (the rows only, so the
# column header is not repainted), its grid and headers are, pixel for
# pixel, what a small table holding that block of values and labels shows
# from its first paint; number texts show the ink of the same texts laid
# out with a no-break space after them; the tree of 10,200 nodes jumped to a folder far
# down and scrolled by the wheel shows, at the model's top row, the labels
# a small tree of that one folder shows, and the rows below the top one
# follow its folder closed and opened and the next folder destroyed.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup grid_jump.pro

# Number texts are drawn as the same texts laid out with a no-break space
# after them.
specs=()
for c in 1 3; do
  rect p $c 0; read -r ax ay aw ah <<<"$rx $ry $rw $rh"
  rect p $((c + 1)) 0
  specs+=("$ax,$ay,$aw,$ah,$rx,$ry")
done
settled same_pixels "number texts drawn as laid out" "${specs[@]}"

# Sets the small table to the big one's block at its view and compares the
# grids below their first row (the small one's current cell is its
# first), the column headers and the row headers below their first cell.
table_case() {  # name
  ask "strjoin(strtrim(widget_info(t, /table_view), 2), ' ')"
  read -r col row <<<"$answer"
  send "widget_control, t, get_value = v" \
    "widget_control, s, set_value = v[$col:$col + 5, $row:$row + 9], column_labels = strtrim($col + indgen(6), 2), row_labels = strtrim($row + indgen(10), 2)"
  local specs=() id
  for id in t s; do
    rect $id $col $((row + 1)); [ $id = s ] && rect s 0 1
    eval "${id}g=\"$rx $ry\""
    rect $id -1 -1
    eval "${id}f=\"$rx $ry $rw $rh\""
  done
  # The grid below its first row, to the end of the sixth column and the tenth row.
  read -r ax ay <<<"$tg"; read -r bx by <<<"$sg"
  rect s 5 9
  local w=$((rx + rw - bx)) h=$((ry + rh - by))
  specs+=("$ax,$ay,$w,$h,$bx,$by")
  rect t $col -1; read -r ax ay aw ah <<<"$rx $ry $rw $rh"
  rect s 0 -1; specs+=("$ax,$ay,$w,$ah,$rx,$ry")
  rect t -1 $((row + 1)); read -r ax ay aw ah <<<"$rx $ry $rw $rh"
  rect s -1 1; specs+=("$ax,$ay,$aw,$h,$rx,$ry")
  settled same_pixels "$1: the table at ($col, $row) shows the block of its values" "${specs[@]}"
}

# view moved | the view after it
while IFS='|' read -r name act want; do
  eval "$act"
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
    ask "strjoin(strtrim(widget_info(t, /table_view), 2), ' ')"
    [ "$answer" = "$want" ] && break
    sleep 0.1
  done
  same "$answer" "$want" "the model's view after $name"
  table_case "$name"
done <<'CASES'
jump|send "widget_control, t, set_table_view = [3, 537]"|3 537
wheel notch|rect t 4 540; xdotool mousemove --window "$wid" $((rx + 5)) $((ry + 5)) click 5|3 538
page down|send "widget_control, t, set_table_view = [3, 548]"|3 548
CASES

# The labels of the tree's first rows against the small tree's.
tree_case() {  # name first_leaf: the big tree's folder 137 or leaf shown at the top
  local specs=() i n=0
  for i in $(seq 0 7); do
    if [ "$2" -lt 0 ] && [ "$i" -eq 0 ]; then a=folders[137] b=rf
    else a="leaves[137, $((i + ($2 < 0 ? -1 : $2)))]" b="rl[$((i + ($2 < 0 ? -1 : $2)))]"; fi
    rect "$a" 0 0; read -r ax ay aw ah <<<"$rx $ry $rw $rh"
    rect "$b" 0 0
    [ "$ay" -ge 0 ] && [ "$ry" -ge 0 ] || { fail "$1: row $i not in view ($a at $ay, $b at $ry)"; return; }
    specs+=("$ax,$ay,$aw,$ah,$rx,$ry")
    n=$((n + 1))
  done
  settled same_pixels "$1: the tree's first $n labels are the small tree's" "${specs[@]}"
}
send "widget_control, folders[137], /set_tree_visible"
rect tr 0 0
top=$ry
rect "folders[137]" 0 0
same "$ry" "$top" "the folder jumped to is the tree's top row"
rect "leaves[136, 49]" 0 0
same "$ry" "-1" "the row before it is out of view"
tree_case "tree jump" -1
# The rows after the top one follow the tree's changes: its folder closed,
# the next folder destroyed, the folder opened again.
rect "folders[137]" 0 0
second=$((ry + rh))
while IFS='|' read -r name act node; do
  send "$act"
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do rect "$node" 0 0; [ "$ry" -eq "$second" ] && break; sleep 0.1; done
  same "$ry" "$second" "$name: $node is the second row"
  rect "folders[137]" 0 0
  same "$ry" "$top" "$name: the folder stays the top row"
done <<'CASES'
folder closed|widget_control, folders[137], set_tree_expanded = 0|folders[138]
next folder destroyed|widget_control, folders[138], /destroy|folders[139]
folder opened|widget_control, folders[137], /set_tree_expanded|leaves[137, 0]
CASES
# A wheel notch down on both trees: three rows each.
rect tr 0 0
xdotool mousemove --window "$wid" $((rx + 40)) $((ry + 40)) click 5
rect rt 0 0
xdotool mousemove --window "$wid" $((rx + 40)) $((ry + 40)) click 5
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do rect "leaves[137, 2]" 0 0; [ "$ry" -eq "$top" ] && rect "rl[2]" 0 0 && [ "$ry" -ge 0 ] && break; sleep 0.1; done
rect "leaves[137, 2]" 0 0
same "$ry" "$top" "after the wheel the third leaf is the tree's top row"
tree_case "tree wheel" 2

send "widget_control, b, /destroy" "exit"
session_wait
same "$?" 0 "session ends cleanly"
finish

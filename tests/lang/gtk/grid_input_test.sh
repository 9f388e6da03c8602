#!/usr/bin/env bash
# Input into the painted table and tree on an X server of the test's own,
# driven by xdotool: each case is a user action and the event the handler
# then prints (fixtures/grid_event.pro), with the model's state after it;
# a click on the last column, every column shown, keeps the view;
# a drag of a tree node shows the drop highlight and the insert mark where
# the model puts them while the button is held, and drops.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup grid_show.pro

# A press at one rectangle, the pointer moved in steps to another, the release.
drag() {  # x0 y0 x1 y1
  press_move "$@"
  xdotool mouseup 1
}

# ---- the table
# name | what is under the pointer (id col row) | xdotool action | event printed
while IFS='|' read -r name target act want; do
  read -r id col row <<<"$target"
  rect "$id" "$col" "$row" || finish
  mark
  case $act in
    click) click_in ;;
    ctrl) xdotool keydown ctrl; click_in; xdotool keyup ctrl ;;
    *) eval "$act" ;;
  esac
  expect_event "$want" || echo "case: $name"
done <<'CASES'
cell click|t 2 1|click|^EV WIDGET_TABLE_CELL_SEL table TYPE=4 SEL_LEFT=2 SEL_TOP=1 SEL_RIGHT=2 SEL_BOTTOM=1
drag selection|t 0 1|x0=$((rx + 5)) y0=$((ry + rh / 2)); rect t 2 2; drag $x0 $y0 $((rx + 5)) $((ry + rh / 2))|^EV WIDGET_TABLE_CELL_SEL table TYPE=4 SEL_LEFT=0 SEL_TOP=1 SEL_RIGHT=2 SEL_BOTTOM=2
header click|t 1 -1|click|^EV WIDGET_TABLE_CELL_SEL table TYPE=4 SEL_LEFT=1 SEL_TOP=0 SEL_RIGHT=1 SEL_BOTTOM=2
row header click|t -1 2|click|^EV WIDGET_TABLE_CELL_SEL table TYPE=4 SEL_LEFT=0 SEL_TOP=2 SEL_RIGHT=3 SEL_BOTTOM=2
typing and Return|t 3 0|click_in; xdotool type 75; xdotool key Return|^EV WIDGET_TABLE_CH table TYPE=0 OFFSET=[0-9]+ CH=13 X=3 Y=0
arrow key|t 3 0|xdotool key Down|^EV WIDGET_TABLE_CELL_SEL table TYPE=4 SEL_LEFT=3 SEL_TOP=1 SEL_RIGHT=3 SEL_BOTTOM=1
last column keeps the view|t 3 1|click_in; send "print, 'VIEW ' + strjoin(strtrim(widget_info(t, /table_view), 2), ' ')"|^VIEW 0 0$
column edge drag|t 2 -1|drag $((rx + rw - 2)) $((ry + rh / 2)) $((rx + rw + 28)) $((ry + rh / 2)); want_w=$((rw + 28))|^EV WIDGET_TABLE_COL_WIDTH table TYPE=7 COL=2 WIDTH=[0-9]+
context click|t 1 2|click_in 10 4 3; ctx_x=$((rx + 10)) ctx_y=$((ry + 4))|^EV WIDGET_CONTEXT table X=[0-9]+ Y=[0-9]+ ROW=2 COL=1
tree click|top 0 0|click|^EV WIDGET_TREE_SEL top TYPE=0 CLICKS=1
tree double click|top 0 0|click_in; mark; xdotool click --repeat 2 --delay 40 1|^EV WIDGET_TREE_SEL top TYPE=0 CLICKS=2
ctrl click|l2 0 0|ctrl|^EV WIDGET_TREE_SEL leaf2 TYPE=0 CLICKS=1
expand box|c 2 0|click|^EV WIDGET_TREE_EXPAND closed TYPE=1 EXPAND=1
check box|l1 1 0|click|^EV WIDGET_TREE_CHECKED leaf1 TYPE=2 STATE=1
CASES

# The corner between the headers: its click is the model's (-1, -1).
rect t -1 1
cx=$((rx + 3))
rect t 1 -1
mark
xdotool mousemove --window "$wid" "$cx" $((ry + 3)) click 1
expect_event "^EV WIDGET_TABLE_CELL_CLICK table TYPE=11 COL=-1 ROW=-1 PRESS=0 RELEASE=1" || echo "case: corner click"

# The table's context event gives the point in the table's frame.
send "g = widget_info(t, /geometry)"
ask "strtrim(long(g.xoffset), 2) + ' ' + strtrim(long(g.yoffset), 2)"
read -r tx ty <<<"$answer"
expect "context point in the frame" "^EV WIDGET_CONTEXT table X=$((ctx_x - tx)) Y=$((ctx_y - ty)) " "$(cat "$work/out")"

# What the model holds after the cases.
ask "fix((widget_info(t, /column_widths))[2])"
same "$(tr -d ' ' <<<"$answer")" "$want_w" "the column's width after its header edge was dragged"
ask "widget_info(t, /table_select)"
expect "selection after the arrow key" '^ *3 +1 +3 +1$' "$answer"
send "widget_control, t, get_value = v"
ask "v[3, 0]"
same "$(tr -d ' ' <<<"$answer")" "75.0000" "typed value stored in the cell"
ask "strjoin(strtrim(widget_info(tr, /tree_select), 2), ' ')"
ask "array_equal(widget_info(tr, /tree_select), [top, l2]) or array_equal(widget_info(tr, /tree_select), [l2, top])"
same "$(tr -d ' ' <<<"$answer")" "1" "Ctrl-click keeps both nodes selected"
ask "widget_info(c, /tree_expanded)"
same "$(tr -d ' ' <<<"$answer")" "1" "the expand box opened the folder"
rect cl 0 0
[ "$rx" -ge 0 ] || fail "the opened folder's child is in view"
ask "widget_info(l1, /tree_checked)"
same "$(tr -d ' ' <<<"$answer")" "1" "the check box checked the leaf"

# A drag of a leaf onto the closed folder's label: the drop event on the
# folder names the tree dragged from, whose selection is the dragged node.
ask "tr"
trid=$(tr -d ' ' <<<"$answer")
send "widget_control, top, set_tree_select = 0"
ask "array_equal(widget_info(tr, /tree_select), [l2])"
same "$(tr -d ' ' <<<"$answer")" "1" "leaf 2 alone selected before the drag"
rect l2 0 0
x0=$((rx + rw / 2)) y0=$((ry + rh / 2))
rect c 0 0
send "sc = widget_info(b, /system_colors)"
ask "strjoin(string(sc.highlight, format = '(Z02)'), '')"
hl=$(tr -d ' ' <<<"$answer")
ask "strjoin(string(sc.window_text, format = '(Z02)'), '')"
ink=$(tr -d ' ' <<<"$answer")
mark
# While the button is held over the folder, the folder shows the drop
# highlight.
press_move "$x0" "$y0" $((rx + rw / 2)) $((ry + rh / 2))
settled colors "drop highlight on the folder under the pointer" "$rx,$ry,$rw,$rh,$hl,1"
# At the top edge of the next item the insert mark shows instead: a line
# of the text colour across the item's top.
cx=$rx cy=$ry cw=$rw ch=$rh
rect top 0 0
xdotool mousemove --window "$wid" $((rx + rw / 2)) $((ry + 1))
settled colors "insert mark above the item under the pointer" "$rx,$((ry - 1)),$rw,3,$ink,-"
xdotool mousemove --window "$wid" $((cx + cw / 2)) $((cy + ch / 2))
for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do colors "$cx,$cy,$cw,$ch,$hl,1" >/dev/null && break; sleep 0.1; done
xdotool mouseup 1
rx=$cx ry=$cy rw=$cw rh=$ch
expect_event "^EV WIDGET_DROP closed DRAG_ID=$trid POSITION=[0-9]+" || echo "case: tree drag"
ask "array_equal(widget_info(tr, /tree_drag_select), [l2])"
same "$(tr -d ' ' <<<"$answer")" "1" "the dragged node"

# Keys move the tree's caret and selection: Up from the last item goes to the
# opened folder's child.
rect top 0 0
click_in
mark
xdotool key Up
expect_event "^EV WIDGET_TREE_SEL inner TYPE=0 CLICKS=1" || echo "case: tree Up key"

# A right click on a node selects it, and its release is the tree's
# context event at the point.
rect l1 0 0
mark
click_in 4 4 3
expect_event "^EV WIDGET_CONTEXT tree X=[0-9]+ Y=[0-9]+ ROW=0 COL=0" || echo "case: tree context click"
ask "array_equal(widget_info(tr, /tree_select), [l1])"
same "$(tr -d ' ' <<<"$answer")" "1" "the right click selected the node"

# Ctrl+V in the table's editor pastes the desktop clipboard's text through
# the model, and Return stores it.
/usr/bin/python3 "$grid_fixtures/grid_clip_owner.py" 123 >"$work/owner" 2>&1 &
owner=$!
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do grep -q owned "$work/owner" && break; sleep 0.1; done
grep -q owned "$work/owner" || fail "clipboard owner did not start: $(cat "$work/owner")"
rect t 2 2
click_in
mark
click_in
expect_event "^EV WIDGET_TABLE_TEXT_SEL table TYPE=3 OFFSET=0 LENGTH=[0-9]+ X=2 Y=2" || echo "case: editor opened"
mark
xdotool key ctrl+v
expect_event "^EV WIDGET_TABLE_STR table TYPE=1 OFFSET=3 STR=123 X=2 Y=2" || echo "case: paste"
xdotool key Return
send "widget_control, t, get_value = v"
ask "v[2, 2]"
same "$(tr -d ' ' <<<"$answer")" "123.000" "pasted value stored in the cell"
kill "$owner" 2>/dev/null
wait "$owner" 2>/dev/null

send "widget_control, b, /destroy" "exit"
session_wait
same "$?" 0 "session ends cleanly"
finish

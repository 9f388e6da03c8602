#!/usr/bin/env bash
# A 1000 x 1000 table on an X server of the test's own: its first frame
# and every frame after a scroll (the wheel, Page_Down, the scroll bar) are
# built from the cells in view only, as the model's count of the cells of
# each paint list tells, and the view follows each scroll; the wheel's
# event reaches the handler.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup grid_big.pro
stats() { grid_stats t; }
send "n_lists = 0L"
# At most the columns and rows in view and one more of each, partly shown.
limit=$(((8 + 1) * (10 + 1)))

painted_after 0 "showing the table" || finish
[ "$cells" -gt 0 ] && [ "$cells" -le "$limit" ] || fail "first frame painted $cells cells (at most $limit in view)"

# scroll name | action | the view (left column, top row) after it, as a
# pattern: a click in the scroll bar's trough moves the bar to the pointer
while IFS='|' read -r name act want; do
  stats
  before=$lists
  mark
  eval "$act"
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
    ask "strjoin(strtrim(widget_info(t, /table_view), 2), ' ')"
    grep -E -q -- "$want" <<<"$answer" && break
    sleep 0.1
  done
  expect "view after $name" "$want" "$answer"
  painted_after "$before" "$name" || continue
  [ "$cells" -gt 0 ] && [ "$cells" -le "$limit" ] || fail "$name: painted $cells cells (at most $limit in view)"
done <<'CASES'
wheel down a notch|rect t 0 0; xdotool mousemove --window "$wid" $((rx + 5)) $((ry + 5)) click 5|^0 1$
Page_Down|rect t 0 1; click_in 5 5; xdotool key Page_Down|^0 2$
scroll bar's lower trough|rect t -1 -1; xdotool mousemove --window "$wid" $((rx + rw - 4)) $((ry + rh - 40)) click 1|^0 ([3-9][0-9]|[1-9][0-9][0-9])$
CASES
# After the scrolls the cells in view are the scrolled-to ones, each
# showing its text inside it.
ask "strjoin(strtrim(widget_info(t, /table_view), 2), ' ')"
read -r left topr <<<"$answer"
specs=()
for cell in "$((left + 1)) $topr" "$((left + 2)) $((topr + 3))"; do
  rect t $cell
  [ "$rx" -ge 0 ] || fail "cell $cell not in view"
  specs+=("$rx,$ry,$rw,$rh,FFFFFF,1")
done
settled colors "scrolled-to cells shown with their text" "${specs[@]}"

# The tree scrolls by the wheel (three items a notch) and by its scroll
# bar, painting the items in view only.
tree_stats() { grid_stats tr; }
tree_stats
[ "$cells" -gt 0 ] && [ "$cells" -le 8 ] || fail "tree painted $cells items (120 pixels hold at most 7)"
rect "leaves[0]" 0 0
xdotool mousemove --window "$wid" $((rx + 5)) $((ry + 5)) click 5
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do rect "leaves[3]" 0 0; [ "$ry" -ge 0 ] && rect "leaves[2]" 0 0 && [ "$ry" -lt 0 ] && break; sleep 0.1; done
same "$ry" "-1" "a wheel notch down scrolled the first three leaves out of view"
rect "leaves[3]" 0 0
top3=$ry
rect "leaves[4]" 0 0
[ "$top3" -ge 0 ] && [ "$ry" -gt "$top3" ] || fail "leaf 3 is the first one in view after the wheel"
tree_stats
[ "$cells" -gt 0 ] && [ "$cells" -le 8 ] || fail "scrolled tree painted $cells items"
# A click low in the scroll bar's trough moves the bar there: the leaves
# at the top go out of view.
rect tr 0 0
xdotool mousemove --window "$wid" $((rx + rw - 4)) $((ry + rh - 10)) click 1
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do rect "leaves[3]" 0 0; [ "$ry" -lt 0 ] && break; sleep 0.1; done
same "$ry" "-1" "the scroll bar scrolled leaf 3 out of view"
tree_stats
[ "$cells" -gt 0 ] && [ "$cells" -le 8 ] || fail "tree painted $cells items after the scroll bar"

grid_mark=0
expect_event "^EV WIDGET_TABLE_SCROLL big TYPE=10 TOP_ROW=1 DIRECTION=1 MODIFIERS=0$" || echo "case: WHEEL_EVENTS"

send "widget_control, b, /destroy" "exit"
session_wait
same "$?" 0 "session ends cleanly"
finish

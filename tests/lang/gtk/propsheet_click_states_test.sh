#!/usr/bin/env bash
# A property sheet's cells on an X server of the test's own move between
# idle, current and editing with clicks: the first click on a list cell
# chooses it (its select event, its editor shown, no list), the second
# opens its list (no select event), the third closes the list and leaves
# the cell current, the fourth opens it again. A cell that takes no value
# becomes current with its click and stays current, its second click
# opening nothing. A colour cell's chooser opens with its second click and
# again with a click once it closed unanswered. Each action is known to be handled once a right click
# after it has given the context event (the pointer's events are taken in
# order).
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
export KWO_GTK_CHOICE_LOG=$work/log
: >"$KWO_GTK_CHOICE_LOG"
grid_setup propsheet_edit.pro
send "widget_control, s, /context_events"

# A right click on the cell last read: the context event, after every
# action before it.
handled() {
  local before
  before=$(grep -c '^EV WIDGET_CONTEXT' "$work/out")
  click_in 20 $((rh / 2)) 3
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
    [ "$(grep -c '^EV WIDGET_CONTEXT' "$work/out")" -gt "$before" ] && return 0
    sleep 0.1
  done
  fail "no context event after $1"
  return 1
}
selects_since_mark() { tail -n +$((grid_mark + 1)) "$work/out" | grep -c '^EV WIDGET_PROPSHEET_SELECT$'; }
no_list() {  # WHEN: no list popup is shown, once the editor has its place
  [ -z "$(xdotool search --onlyvisible --name '^EnumPopup$' 2>/dev/null)" ] || fail "a list is shown $1"
}

# ---- a list cell: idle, current, editing, current, editing
row_of HIDE
rect s 0 "$row" || finish
[ "$rx" -ge 0 ] || { fail "the HIDE cell is not shown"; finish; }
mark
click_in 20
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
  grep -q "^editor 0 $row " "$KWO_GTK_CHOICE_LOG" && break
  sleep 0.1
done
grep -q "^editor 0 $row " "$KWO_GTK_CHOICE_LOG" || fail "no editor shown on the chosen HIDE cell"
handled "the first click" || finish
handled "the first click, the editor placed" || finish
no_list "after the first click on HIDE"
cell_state "$row" || finish
same "$state" 1 "HIDE's state after the first click"

mark
click_in 20
popup EnumPopup "after the second click on HIDE" || finish
await_state "$row" 2 "after the second click"

click_in 20
popup_gone EnumPopup "after the third click on HIDE"
await_state "$row" 1 "after the third click"
ask "call_external(getenv('KWO_LIBRARY'), 'KWO_PropSheetCellState', long(s), 0L, long($row) + 1)"
same "$(tr -d ' ' <<<"$answer")" 0 "the next row's state: idle"

click_in 20
popup EnumPopup "after the fourth click on HIDE" || finish
await_state "$row" 2 "after the fourth click"
xdotool key Escape
popup_gone EnumPopup "after Escape on HIDE"
await_state "$row" 1 "after Escape"
same "$(selects_since_mark)" 0 "select events after clicks on the current cell"

# ---- a cell that takes no value: current, and current again
send "p->SetPropertyAttribute, 'SHADING', sensitive = 0" "widget_control, s, refresh_property = 'SHADING'"
row_of SHADING
rect s 0 "$row" || finish
mark
click_in 20
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
await_state "$row" 1 "after the first click on the insensitive SHADING"
mark
click_in 20
handled "the second click on SHADING" || finish
handled "the second click on SHADING, once more" || finish
no_list "after the second click on the insensitive SHADING"
cell_state "$row" || finish
same "$state" 1 "the insensitive SHADING's state after its second click"
same "$(selects_since_mark)" 0 "select events after the second click on SHADING"

# ---- a colour cell (no picker of the program's): the second click opens
# the toolkit's chooser; closed unanswered, the cell is current again and
# the next click opens it again
row_of COLOR
rect s 0 "$row" || finish
mark
click_in 5
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
await_state "$row" 1 "after the first click on COLOR"
click_in 5
popup Color "after the second click on COLOR" || finish
await_state "$row" 2 "with the chooser open"
xdotool key Escape
popup_gone Color "after Escape"
click_in 5
popup Color "after a click once the chooser closed" || finish
await_state "$row" 2 "with the chooser open again"
xdotool key Escape
popup_gone Color "after the second Escape"

ask "'alive'" || finish
same "$answer" "alive" "the session after the clicks"
finish

#!/usr/bin/env bash
# A property sheet's editors on an X server of the test's own: a click on a
# value cell opens the cell's editor; a number or a text typed and Enter
# commits it (WIDGET_PROPSHEET_CHANGE), the handler stores it and the
# component answers it; Escape leaves the value; a drop-down's next item is
# the next line style or symbol; a number editor takes only number
# characters, and its held step button steps once, again after 600 ms,
# then fast, committing once on release; a right click is the context event.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup propsheet_edit.pro

# A number typed into the entry and Enter.
row_of ALPHA_CHANNEL
rect s 0 "$row"
[ "$rx" -ge 0 ] || { fail "the ALPHA_CHANNEL cell is not shown"; finish; }
mark
click_in
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 '0.5'
xdotool key Return
expect_event '^EV WIDGET_PROPSHEET_CHANGE ALPHA_CHANNEL 0\.5'
prop ALPHA_CHANNEL
same "$value" "0.500000" "the component's alpha after the edit"

# A text typed over the name and Enter.
row_of NAME
rect s 0 "$row"
mark
click_in
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 'edited'
xdotool key Return
expect_event '^EV WIDGET_PROPSHEET_CHANGE NAME edited$'
prop NAME
same "$value" "edited" "the component's name after the edit"

# Escape leaves the name as it was: no change is sent.
click_in
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 'dropped'
mark
xdotool key Escape
sleep 0.5
prop NAME
same "$value" "edited" "the name after Escape"
if tail -n +$((grid_mark + 1)) "$work/out" | grep -q 'WIDGET_PROPSHEET_CHANGE'; then fail "Escape sent a change"; fi

# The line-style drop-down: the next item is the next style.
row_of LINESTYLE
rect s 0 "$row"
mark
click_in
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
xdotool key Down
expect_event '^EV WIDGET_PROPSHEET_CHANGE LINESTYLE 1$'
prop LINESTYLE
same "$value" "1" "the component's line style after the drop-down"

# The symbol drop-down: from the circle to the next symbol.
row_of MYSYM
rect s 0 "$row"
mark
click_in
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
xdotool key Down
expect_event '^EV WIDGET_PROPSHEET_CHANGE MYSYM 25$'
prop MYSYM
same "$value" "25" "the component's symbol after the drop-down"

# A letter typed into a number editor is swallowed: "1x2" gives 12.
row_of MYCOUNT
rect s 0 "$row"
[ "$rx" -ge 0 ] || { fail "the MYCOUNT cell is not shown"; finish; }
mark
click_in
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 '1x2'
xdotool key Return
expect_event '^EV WIDGET_PROPSHEET_CHANGE MYCOUNT 12$'
prop MYCOUNT
same "$value" "12" "the counter after typing 1x2"

# The up button held for a second: one step, a pause, then fast steps; the
# cell is committed once, on release.
click_in
sleep 0.3
mark
xdotool mousemove --window "$wid" $((rx + rw - 4)) $((ry + 3)) mousedown 1
sleep 1.2
xdotool mouseup 1
expect_event '^EV WIDGET_PROPSHEET_CHANGE MYCOUNT [0-9]+$'
sleep 0.5
changes=$(tail -n +$((grid_mark + 1)) "$work/out" | grep -c 'WIDGET_PROPSHEET_CHANGE MYCOUNT')
same "$changes" 1 "one change for the whole press"
prop MYCOUNT
[ "$value" -gt 16 ] || fail "the held button stepped fast after its pause (12 to $value)"
[ "$value" -le 100 ] || fail "the steps stay within the range: $value"
xdotool key Escape  # the editor goes: the right click below is the sheet's

# A right click over the sheet: the context event.
send "widget_control, s, /context_events"
mark
click_in 5 5 3
expect_event '^EV WIDGET_CONTEXT$'
finish

#!/usr/bin/env bash
# A property sheet's editors on an X server of the test's own: a click on a
# value cell opens the cell's editor; a number or a text typed and Enter
# commits it (WIDGET_PROPSHEET_CHANGE), the handler stores it and the
# component answers it; Escape leaves the value; a drop-down's next item is
# the next line style or symbol; a right click is the context event.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup propsheet_edit.pro

row_of() {
  ask "(where(p->QueryProperty() eq '$1'))[0]" || finish
  row=$(tr -d ' ' <<<"$answer")
}
prop() {
  ask "(p->GetPropertyByIdentifier('$1', v) ? strjoin(strtrim(v, 2), ',') : 'NONE')" || finish
  value=$(sed 's/^ *//' <<<"$answer")
}

# A number typed into the spin button and Enter.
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

# A right click over the sheet: the context event.
send "widget_control, s, /context_events"
mark
click_in 5 5 3
expect_event '^EV WIDGET_CONTEXT$'
finish

#!/usr/bin/env bash
# A property sheet's editors on an X server of the test's own: a click on a
# value cell opens the cell's editor; a number or a text typed and Enter
# commits it (WIDGET_PROPSHEET_CHANGE), the handler stores it and the
# component answers it; Escape leaves the value; a drawn list's next item
# is the next line style or symbol; a number editor takes only number
# characters, and its held step button steps once, again after 600 ms,
# then fast, committing once on release; a colour cell asks the program's
# PROPSHEET_COLORPICKER; a right click is the context event.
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

# The drawn lists (DrawPopup) open with a second click on their cell: Down
# and Enter take the next line style, and from the circle the next symbol.
for c in "LINESTYLE 1" "MYSYM 25"; do
  read -r ident want <<<"$c"
  list_cell "$ident" DrawPopup
  xdotool key Down Return
  expect_event "^EV WIDGET_PROPSHEET_CHANGE $ident $want\$"
  prop "$ident"
  same "$value" "$want" "the component's $ident after its list"
done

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

# With a PROPSHEET_COLORPICKER of the program's, a colour cell's button asks
# it (the editor's corner on the screen and the top-level base) and takes
# the three bytes it answers; an answer of another shape changes nothing.
picker() {
  printf '%s\n' "function propsheet_colorpicker, x, y, base" \
    "  print, 'PICK', x gt 0 && y gt 0, base, format = '(a, i2, i12)'" "  return, $1" "end" \
    >"$work/propsheet_colorpicker.pro"
}
ask "b" || finish
base=$(tr -d ' ' <<<"$answer")
row_of COLOR
rect s 0 "$row"
[ "$rx" -ge 0 ] || { fail "the COLOR cell is not shown"; finish; }
# Its editor: a swatch of the colour in the first square of its height, the
# text after it and the arrow button.
send "p->SetProperty, color = [200, 40, 90] & widget_control, s, refresh_property = 'COLOR'"
prop COLOR
same "$value" "200,40,90" "the colour set for the swatch"
IFS=, read -r red green blue <<<"$value"
swatch=$(printf '%02X%02X%02X' "$red" "$green" "$blue")
mark
click_in 5
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
settled colors "the colour editor's swatch, then its text" "$((rx + 2)),$((ry + 2)),$((rh - 5)),$((rh - 5)),$swatch,0" \
  "$((rx + rh + 2)),$ry,$((rw - 2 * rh - 2)),$((rh - 1)),FFFFFF,1"
arrow_button_colors "the colour editor's arrow button" F0F0F0 FFFFFF 000000
# Without a PROPSHEET_COLORPICKER the toolkit's chooser asks; Escape
# closes it and changes nothing.
mark
click_in 5
popup Color "after a click on the colour editor" || finish
xdotool key Escape
popup_gone Color "after Escape"
prop COLOR
same "$value" "200,40,90" "the colour after the chooser's Escape"
if tail -n +$((grid_mark + 1)) "$work/out" | grep -q 'WIDGET_PROPSHEET_CHANGE COLOR'; then fail "the same colour was a change"; fi
picker "[10b, 20b, 30b]"
send "!path = '$work:' + !path"
ask "'path set'" || finish
# A click on the current colour cell asks the picker at once, whether its
# editor is open (the chooser closed) or closed (the picker answered): the
# request is served with no other event to wake the session.
pick_colour() {
  click_in
  expect_event '^PICK '
}
mark
pick_colour
expect_event '^EV WIDGET_PROPSHEET_CHANGE COLOR 10,20,30$'
expect_event "^PICK 1 +$base\$"
prop COLOR
same "$value" "10,20,30" "the colour the picker answered"
picker "-1"
send ".compile '$work/propsheet_colorpicker.pro'"
prop COLOR
mark
pick_colour
expect_event "^PICK 1 +$base\$"
sleep 0.5
if tail -n +$((grid_mark + 1)) "$work/out" | grep -q 'WIDGET_PROPSHEET_CHANGE COLOR'; then fail "a scalar answer changed the colour"; fi
prop COLOR
same "$value" "10,20,30" "the colour after a scalar answer"

# A right click over the sheet: the context event (over a cell with no
# editor open).
xdotool key Escape
row_of LINESTYLE
rect s 0 "$row"
send "widget_control, s, /context_events"
mark
click_in 5 5 3
expect_event '^EV WIDGET_CONTEXT [0-9]+ [0-9]+$'
read -r _ _ cx0 cy0 <<<"$(tail -n +$((grid_mark + 1)) "$work/out" | grep '^EV WIDGET_CONTEXT' | tail -1)"
x0=$((rx + 5)) y0=$((ry + 5))
# On an open editor (the name's entry, the step buttons) it is the context
# event at that point too, not the entry's own menu.
for ident in NAME MYCOUNT; do
  row_of $ident
  rect s 0 "$row"
  mark
  click_in 20
  expect_event '^EV WIDGET_PROPSHEET_SELECT$'
  for dx in 20 $((rw - 4)); do
    mark
    click_in "$dx" $((rh / 2)) 3
    expect_event '^EV WIDGET_CONTEXT [0-9]+ [0-9]+$'
    same "$(tail -n +$((grid_mark + 1)) "$work/out" | grep '^EV WIDGET_CONTEXT' | tail -1)" \
      "EV WIDGET_CONTEXT $((cx0 + rx + dx - x0)) $((cy0 + ry + rh / 2 - y0))" "the context event on the $ident editor at $dx"
  done
  xdotool key Escape
done
finish

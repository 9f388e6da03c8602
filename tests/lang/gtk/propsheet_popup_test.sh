#!/usr/bin/env bash
# A property sheet's popups on an X server of the test's own. A number cell
# with a given step shows its value and a button that opens the slider
# popup (NumberPopup) below the cell, right-aligned with it, as high as the
# cell; dragging the slider shows each value and commits once, on release;
# a key moves it and commits at once (Up and Page Up upwards); Escape
# closes it. A string that holds a line break offers the text popup
# (EditPopup, 5 lines high); Enter and Ctrl+Enter are line breaks there,
# and closing it commits the text; a string that fits offers none, one
# wider than its cell does. Enumerated and boolean cells open their list
# (EnumPopup) when chosen, line styles, thicknesses and symbols their drawn
# list (DrawPopup). A popup that would end below the screen opens
# above its cell; one whose sheet is destroyed goes with it.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup propsheet_edit.pro

button_in() {  # a click on the popup button at the editor's right end
  xdotool mousemove --window "$wid" $((rx + rw - 5)) $((ry + rh / 2)) click 1
}
# ---- the slider of ALPHA_CHANNEL (0 to 1 in steps of 0.05)
open_cell_popup ALPHA_CHANNEL NumberPopup
read -r wx wy _ _ <<<"$(geometry "$wid")"
read -r px py pwidth pheight <<<"$(geometry "$pw")"
# The editor covers the cell less its grid line.
want_w=$((rw - 1 > 72 ? rw - 1 : 72))
same "$pwidth x $pheight" "$want_w x $((rh - 1))" "the slider popup's size"
same "$((px + pwidth)) $py" "$((wx + rx + rw - 1)) $((wy + ry + rh - 1))" "the slider popup below the cell's right end"

# Dragged from the right end (the value, 1) past the left end: one change,
# on release, with the minimum.
mark
drag_thumb_left
sleep 0.3
same "$(changes_since_mark ALPHA_CHANNEL)" 0 "changes while the slider is held"
xdotool mouseup 1
expect_event '^EV WIDGET_PROPSHEET_CHANGE ALPHA_CHANNEL 0\.0*$'
prop ALPHA_CHANNEL
same "$value" "0.00000" "the component's alpha after the drag"
# A key moves it one step up and commits at once.
mark
xdotool key Right
expect_event '^EV WIDGET_PROPSHEET_CHANGE ALPHA_CHANNEL 0\.050*$'
prop ALPHA_CHANNEL
same "$value" "0.0500000" "the alpha after Right"
same "$(changes_since_mark ALPHA_CHANNEL)" 1 "changes for one key"
[ -n "$(xdotool search --onlyvisible --name '^NumberPopup$' 2>/dev/null)" ] ||
  fail "the slider popup closed after the drag or the key"
# Up goes up a step and Page Down down a page (two steps of 0.05 in a
# span of 1), as on a vertical slider (GTK's horizontal one goes the other
# way).
for k in "Up 0.1" "Page_Down 0.0"; do
  read -r key want <<<"$k"
  mark
  xdotool key "$key"
  expect_event "^EV WIDGET_PROPSHEET_CHANGE ALPHA_CHANNEL ${want//./\\.}0*\$"
done
xdotool key Right  # back to 0.05
# Escape closes the popup; the value stays.
xdotool key Escape
popup_gone NumberPopup "after Escape"
prop ALPHA_CHANNEL
same "$value" "0.0500000" "the alpha after Escape"
xdotool key Escape  # the editor goes too

# ---- the text popup of MYNOTE (two lines)
open_cell_popup MYNOTE EditPopup
read -r wx wy _ _ <<<"$(geometry "$wid")"
read -r px py pwidth pheight <<<"$(geometry "$pw")"
same "$((px + pwidth)) $py" "$((wx + rx + rw - 1)) $((wy + ry + rh - 1))" "the text popup below the cell's right end"
[ "$pwidth" -ge $((rw - 1)) ] || fail "the text popup is narrower than the cell: $pwidth"
[ "$pheight" -gt $((3 * rh)) ] || fail "the text popup is not five lines high: $pheight"
# Typed at the end: a word, Enter, a word, Ctrl+Enter; Escape closes and
# commits once.
mark
xdotool type --delay 30 'ab'
xdotool key Return
xdotool type --delay 30 'cd'
xdotool key ctrl+Return
sleep 0.3
same "$(changes_since_mark MYNOTE)" 0 "changes while the text popup is open"
xdotool key Escape
popup_gone EditPopup "after Escape"
expect_event '^EV WIDGET_PROPSHEET_CHANGE MYNOTE first line$'
prop MYNOTE
same "$value" "first line|secondab|cd|" "the note after the text popup"
sleep 0.3
same "$(changes_since_mark MYNOTE)" 1 "changes for the text popup"
# A click elsewhere closes it too, committing what was typed.
button_in
popup EditPopup "opened again" || finish
mark
xdotool type --delay 30 'z'
xdotool mousemove 1500 900 click 1
popup_gone EditPopup "after a click elsewhere"
expect_event '^EV WIDGET_PROPSHEET_CHANGE MYNOTE first line$'
prop MYNOTE
same "$value" "first line|secondab|cd|z" "the note after a click elsewhere"
xdotool key Escape

# A name that fits on its line offers no popup.
row_of NAME
rect s 0 "$row" || finish
mark
click_in 20
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
button_in
sleep 0.5  # the popup would be up by now
[ -z "$(xdotool search --onlyvisible --name '^EditPopup$' 2>/dev/null)" ] || fail "a text popup for a name that fits"
xdotool key Escape
# A name wider than its cell offers it, with the whole name.
send "p->SetProperty, name = 'a name much longer than the cell that shows it, on one line'" \
  "widget_control, s, refresh_property = 'NAME'"
open_cell_popup NAME EditPopup
mark
xdotool key Escape
popup_gone EditPopup "after Escape on the long name"
sleep 0.3  # no change may follow: the text was not edited
same "$(changes_since_mark NAME)" 0 "changes for a long name looked at"
xdotool key Escape

# ---- list popups: a click on the current enumerated or boolean cell opens
# its list (EnumPopup) below the editor's right end, the current item
# selected. Escape and a click elsewhere close it unchanged; Down moves the
# selection and Enter takes it, as does a click on an item: one change each.
no_change() {  # IDENT WANT HOW: no change was sent and the value is WANT
  sleep 0.3  # a change would have arrived by now
  same "$(changes_since_mark "$1")" 0 "changes after $3"
  prop "$1"
  same "$value" "$2" "$1 after $3"
}
for c in "SHADING 0 1" "HIDE 0 1"; do
  read -r ident from to <<<"$c"
  prop "$ident"
  same "$value" "$from" "$ident before its list"
  list_cell "$ident" EnumPopup
  read -r wx wy _ _ <<<"$(geometry "$wid")"
  read -r px py pwidth pheight <<<"$(geometry "$pw")"
  same "$((px + pwidth)) $py" "$((wx + rx + rw - 1)) $((wy + ry + rh - 1))" "the $ident list below the cell's right end"
  [ "$pwidth" -ge $((rw - 1)) ] || fail "the $ident list is narrower than its editor: $pwidth"
  # Two items, both shown: about two lines high.
  [ "$pheight" -ge 20 ] && [ "$pheight" -le $((3 * rh)) ] || fail "the $ident list is $pheight high"
  mark
  xdotool key Escape
  popup_gone EnumPopup "after Escape on $ident"
  no_change "$ident" "$from" "Escape"
  xdotool key Escape  # the editor goes too
  list_cell "$ident" EnumPopup
  mark
  xdotool mousemove 1500 900 click 1
  popup_gone EnumPopup "after a click elsewhere on $ident"
  no_change "$ident" "$from" "a click elsewhere"
  # The editor stays, showing the value: a click on it opens the list again.
  list_cell "$ident" EnumPopup
  mark
  xdotool key Down Return
  popup_gone EnumPopup "after Enter on $ident"
  expect_event "^EV WIDGET_PROPSHEET_CHANGE $ident $to\$"
  prop "$ident"
  same "$value" "$to" "$ident after Down and Enter"
  same "$(changes_since_mark "$ident")" 1 "changes for Down and Enter"
  # A click on the first item takes it back.
  list_cell "$ident" EnumPopup
  read -r px py pwidth pheight <<<"$(geometry "$pw")"
  mark
  xdotool mousemove $((px + pwidth / 2)) $((py + 5)) click 1
  popup_gone EnumPopup "after a click on an item of $ident"
  expect_event "^EV WIDGET_PROPSHEET_CHANGE $ident $from\$"
  prop "$ident"
  same "$value" "$from" "$ident after a click on its first item"
  xdotool key Escape
done

# The symbol list (DrawPopup, 27 drawn items) shows five and a half of
# them below the editor's right end, with room for its scroll bar; Escape
# leaves the symbol.
prop MYSYM
sym=$value
list_cell MYSYM DrawPopup
read -r wx wy _ _ <<<"$(geometry "$wid")"
read -r px py pwidth pheight <<<"$(geometry "$pw")"
same "$((px + pwidth)) $py" "$((wx + rx + rw - 1)) $((wy + ry + rh - 1))" "the symbol list below the cell's right end"
[ "$pwidth" -gt $((rw - 1)) ] || fail "the symbol list has no room for its bar: $pwidth"
[ "$pheight" -ge $((5 * rh - 10)) ] && [ "$pheight" -le $((7 * rh)) ] || fail "the symbol list is $pheight high"
mark
xdotool key Up Escape
popup_gone DrawPopup "after Escape on MYSYM"
no_change MYSYM "$sym" "Escape on the symbol list"
xdotool key Escape

# ---- near the bottom of the screen the slider opens above its cell
row_of ALPHA_CHANNEL
rect s 0 "$row" || finish
move_to $((1080 - ry - rh - 2))
click_in 20
sleep 0.3
button_in
popup NumberPopup "near the bottom of the screen" || finish
read -r px py pwidth pheight <<<"$(geometry "$pw")"
same "$((px + pwidth)) $((py + pheight))" "$((wx + rx + rw - 1)) $((wy + ry))" "the slider popup above the cell"
xdotool key Escape
popup_gone NumberPopup "after Escape above the cell"
xdotool key Escape  # the editor goes too

# The sheet destroyed under an open text popup: the popup goes with it and
# the session goes on.
move_to 0
open_cell_popup MYNOTE EditPopup
xdotool type --delay 30 'gone'
send "widget_control, b, /destroy"
popup_gone EditPopup "after its sheet was destroyed"
ask "'alive'" || finish
same "$answer" "alive" "the session after the popups"
finish

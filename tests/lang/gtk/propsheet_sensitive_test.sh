#!/usr/bin/env bash
# A property sheet made insensitive while one of its editors is open, on an
# X server of the test's own: the editor shows disabled (grey text, no
# arrow button) and takes no input, an open list popup closes, the headers
# turn grey; SENSITIVE=1 gives the editor back enabled. The same when the
# base above the sheet is made insensitive; a text being typed is kept.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup propsheet_edit.pro

row_of NAME
rect s -1 "$row"
name_rect="$((rx + 2)),$((ry + 2)),$((rw - 4)),$((rh - 4))"  # inside the grid lines
rect s 0 -1
top_rect="$((rx + 2)),$((ry + 2)),$((rw - 4)),$((rh - 4))"
send "p->SetProperty, color = [200, 40, 90] & widget_control, s, refresh_property = 'COLOR'"
row_of COLOR
rect s 0 "$row"
[ "$rx" -ge 0 ] || { fail "the COLOR cell is not shown"; finish; }
mark
click_in 5
expect_event '^EV WIDGET_PROPSHEET_SELECT$'

# Text is dark (its darkest pixel below 60) or grey (70 to C0, some ink)
# in: the colour editor's text after its swatch, a row's name, the
# component's label in the top header.
darkest() { /usr/bin/python3 "$grid_fixtures/grid_darkest.py" "$wid" "$@"; }
dark=00,5F grey=70,C0
text_rect="$((rx + rh + 2)),$((ry + 1)),$((rw - 2 * rh - 2)),$((rh - 3))"
shows() {
  settled darkest "$1" "$text_rect,$2" "$name_rect,$3" "$top_rect,$3"
}
# The editor's button's place, once it is gone: the editor's background.
button_rect="$((rx + rw - rh + 1)),$((ry + 1)),$((rh - 3)),$((rh - 3))"

# No event reaches the program from a click on the editor, on another
# cell or from a key, while the sheet cannot be used.
no_input() {
  mark
  click_in 5
  xdotool mousemove --window "$wid" $((rx + rw - 5)) $((ry + rh / 2)) click 1
  xdotool key Return
  row_of LINESTYLE
  local ox=$rx oy=$ry ow=$rw oh=$rh
  rect s 0 "$row"
  click_in 20
  rx=$ox ry=$oy rw=$ow rh=$oh
  ask "'sync'" || finish
  same "$(tail -n +$((grid_mark + 1)) "$work/out" | grep -c '^EV ')" 0 "$1: events from the clicks and the key"
  [ -z "$(xdotool search --onlyvisible --name '^(Color|DrawPopup)$' 2>/dev/null)" ] || fail "$1: a popup opened"
}

for who in s b; do
  # Enabled: the arrow button, the text in the text colour, the headers too.
  shows "enabled ($who): the texts dark" "$dark" "$dark"
  arrow_button_colors "enabled ($who): the arrow button" F0F0F0 FFFFFF 000000
  send "widget_control, $who, sensitive = 0"
  shows "insensitive ($who): the editor's text and the headers grey" "$grey" "$grey"
  settled colors "insensitive ($who): no arrow button" "$button_rect,FFFFFF,0"
  no_input "insensitive ($who)"
  send "widget_control, $who, sensitive = 1"
  shows "enabled again ($who): the texts dark" "$dark" "$dark"
  arrow_button_colors "enabled again ($who): the arrow button" F0F0F0 FFFFFF 000000
  # Its button answers again: the chooser opens.
  mark
  xdotool mousemove --window "$wid" $((rx + rw - 5)) $((ry + rh / 2)) click 1
  popup Color "after a press on the enabled editor's button ($who)" || finish
  xdotool key Escape
  popup_gone Color "after Escape"
done

# An open list popup closes when the sheet (or its base) goes insensitive;
# the list's editor comes back enabled.
for who in s b; do
  list_cell LINESTYLE DrawPopup
  send "widget_control, $who, sensitive = 0"
  popup_gone DrawPopup "once the sheet is insensitive ($who)"
  no_input "insensitive with the list ($who)"
  send "widget_control, $who, sensitive = 1"
  row_of LINESTYLE
  rect s 0 "$row"
  arrow_button_colors "the list editor enabled again ($who)" F0F0F0 FFFFFF 000000
  mark
  click_in 20
  popup DrawPopup "after a click on the enabled list editor ($who)" || finish
  xdotool key Escape
  popup_gone DrawPopup "after Escape"
  row_of COLOR
  rect s 0 "$row"
  mark
  click_in 5
  expect_event '^EV WIDGET_PROPSHEET_SELECT$'
done

# A text being typed stays in its editor while the sheet is insensitive
# (nothing is sent) and is committed once the sheet takes input again.
row_of NAME
rect s 0 "$row"
mark
click_in 20
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 'kept'
send "widget_control, s, sensitive = 0"
ask "'sync'" || finish
same "$(changes_since_mark NAME)" 0 "the typed name while insensitive"
send "widget_control, s, sensitive = 1"
ask "'sync'" || finish
click_in 20
xdotool key Return
expect_event '^EV WIDGET_PROPSHEET_CHANGE NAME kept$'
prop NAME
same "$value" "kept" "the name typed before the sheet was insensitive"
finish

#!/usr/bin/env bash
# A property sheet's user-defined cell on an X server of the test's own.
# Its editor shows the cell's text beside an arrow button pointing right;
# a click on the arrow reports the cell once (one WIDGET_PROPSHEET_CHANGE
# of type 0 for the component and identifier, to the program's handler),
# and the text the handler sets shows in the editor, which stays on the
# cell; each further click reports once more.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup propsheet_userdef.pro

ink() { /usr/bin/python3 "$grid_fixtures/grid_ink.py" "$wid" "$@"; }
text_ink() {  # the box of the text's pixels left of the button ($ink)
  ink=$(ink "$rx,$ry,$((rw - rh)),$((rh - 1)),000000")
}
until_text_right() {  # waits until the text reaches past x $1
  for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
    text_ink
    [ "$ink" != none ] && [ "$(cut -d' ' -f3 <<<"$ink")" -gt "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

row_of MYSET
rect s 0 "$row" || finish
[ "$rx" -ge 0 ] || { fail "the MYSET cell is not shown"; finish; }
prop_text() {
  ask "widget_info(s, component = p, property_value = 'MYSET')" || finish
  value=$(sed 's/^ *//' <<<"$answer")
}
prop_text
same "$value" "two" "the cell's text before any click"

# The first click chooses the cell: its editor, no report.
mark
click_in 20
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
arrow_button_colors "the editor's arrow button" F0F0F0 FFFFFF 000000
b=$((rh - 1)) bx=$((rx + rw - rh))
arrow=$(ink "$bx,$ry,$b,$b,000000")
# Pointing right: taller than wide, its base (the most ink) left of the
# button's middle and its tip right of it.
read -r ax0 ay0 ax1 ay1 aleft aright amean <<<"$arrow"
[ "$arrow" != none ] && [ $((ay1 - ay0)) -gt $((ax1 - ax0)) ] && [ "$aleft" -ge "$aright" ] &&
  awk -v m="$amean" -v c=$((bx + b / 2)) 'BEGIN { exit !(m < c) }' ||
  fail "the arrow does not point right (box, column counts, mean x: $arrow; middle $((bx + b / 2)))"
text_ink
read -r tx0 _ short _ <<<"$ink"
[ "$ink" != none ] && [ "$tx0" -ge $((rx + 3)) ] || fail "no text 3 pixels into the editor ($ink, cell at $rx)"
if tail -n +$((grid_mark + 1)) "$work/out" | grep -q 'WIDGET_PROPSHEET_CHANGE'; then fail "choosing the cell reported it"; fi

# A click on the arrow: one report with the cell's component and
# identifier; the handler's longer text shows in the editor.
for n in 1 2; do
  mark
  xdotool mousemove --window "$wid" $((bx + b / 2)) $((ry + b / 2)) click 1
  expect_event "^EV WIDGET_PROPSHEET_CHANGE MYSET 0 0 0 p top$"
  prop_text
  same "$value" "set by the handler $n" "the cell's text after click $n"
  until_text_right "$short" || fail "the handler's text is not shown after click $n ($ink, was to $short)"
  sleep 0.3  # a second report would follow at once
  same "$(changes_since_mark MYSET)" 1 "reports of click $n"
  arrow_button_colors "the arrow button still there after click $n" F0F0F0 FFFFFF 000000
done
finish

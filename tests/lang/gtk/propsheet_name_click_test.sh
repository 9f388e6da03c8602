#!/usr/bin/env bash
# A click on a property's name, on an X server of the test's own, chooses
# its row and gives the keyboard to the cell's editor: what is typed next
# becomes the value. A Ctrl click on another name marks several rows and
# leaves no current cell: the open editor closes.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
export PS_MULTIPLE=1 KWO_GTK_CHOICE_LOG="$work/choices"
: >"$KWO_GTK_CHOICE_LOG"
grid_setup propsheet_edit.pro

for c in "NAME byname" "MYCOUNT 42"; do
  read -r ident typed <<<"$c"
  row_of "$ident"
  rect s -1 "$row"
  [ "$rx" -ge 0 ] || { fail "the $ident name is not shown"; finish; }
  mark
  click_in
  expect_event '^EV WIDGET_PROPSHEET_SELECT$'
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "$typed"
  xdotool key Return
  expect_event "^EV WIDGET_PROPSHEET_CHANGE $ident $typed\$"
  prop "$ident"
  same "$value" "$typed" "the $ident typed after a click on its name"
done

# The colour editor keeps the open state through the sheet taking the focus.
row_of COLOR
name_row=$row
rect s 0 "$name_row"
mark
click_in
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
row_of MYCOUNT
rect s -1 "$row"
xdotool mousemove --window "$wid" $((rx + rw / 2)) $((ry + rh / 2)) keydown ctrl click 1 keyup ctrl
closed=no
for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  grep -q "^editor-hidden 0 $name_row\$" "$KWO_GTK_CHOICE_LOG" && { closed=yes; break; }
  sleep 0.1
done
same "$closed" yes "the COLOR editor closed after a Ctrl click on another name"
finish

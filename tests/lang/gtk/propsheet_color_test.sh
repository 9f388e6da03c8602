#!/usr/bin/env bash
# A property sheet's colour cell stays current after a pick, on an X server
# of the test's own: after the toolkit's chooser answers, and after the
# program's PROPSHEET_COLORPICKER answers, its editor shows the new swatch
# and its arrow button at once, and the next press on the button picks
# again; each pick is one WIDGET_PROPSHEET_CHANGE; the picker's cancel
# (-1) changes nothing and leaves the cell current.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup propsheet_edit.pro

row_of COLOR
rect s 0 "$row"
[ "$rx" -ge 0 ] || { fail "the COLOR cell is not shown"; finish; }
send "p->SetProperty, color = [200, 40, 90] & widget_control, s, refresh_property = 'COLOR'"
prop COLOR
same "$value" "200,40,90" "the colour set before the picks"
mark
click_in 5
expect_event '^EV WIDGET_PROPSHEET_SELECT$'

# One press on the editor's arrow button (never on the cell behind it).
button() { xdotool mousemove --window "$wid" $((rx + rw - 5)) $((ry + rh / 2)) click 1; }
# The events of a pick are all printed once the session has answered a
# question asked after them.
picked() {
  ask "'sync'" || finish
  same "$(changes_since_mark COLOR)" "$1" "$2: the changes of the colour"
}
# The open editor shows the cell's colour now: the swatch in the first
# square of its height, the arrow button at its right end.
shows() {
  local red green blue
  prop COLOR
  same "$value" "$1" "$2: the colour"
  IFS=, read -r red green blue <<<"$value"
  settled colors "$2: the editor's swatch" \
    "$((rx + 2)),$((ry + 2)),$((rh - 5)),$((rh - 5)),$(printf '%02X%02X%02X' "$red" "$green" "$blue"),0"
  arrow_button_colors "$2: the editor's arrow button" F0F0F0 FFFFFF 000000
}

# Without a PROPSHEET_COLORPICKER the toolkit's chooser asks: two picks in
# a row, each a swatch of its palette taken with the keys (another one
# each time).
before=200,40,90
for keys in "Right" "Right Right"; do
  mark
  button
  popup Color "after a press on the colour editor's button ($keys)" || finish
  # shellcheck disable=SC2086
  xdotool key $keys Return Return  # the first selects the swatch, the second takes it
  popup_gone Color "after Return"
  expect_event '^EV WIDGET_PROPSHEET_CHANGE COLOR [0-9]+,[0-9]+,[0-9]+$'
  picked 1 "the chooser's pick ($keys)"
  now=$(tail -n +$((grid_mark + 1)) "$work/out" | grep '^EV WIDGET_PROPSHEET_CHANGE COLOR' | tail -1 | cut -d' ' -f4)
  [ "$now" != "$before" ] || fail "the chooser's pick ($keys) kept the colour $before"
  shows "$now" "after the chooser's pick ($keys)"
  before=$now
done

# The program's picker: two colours, then the cancel; it is asked once a
# press, with the editor's corner on the screen and the top-level base.
ask "b" || finish
base=$(tr -d ' ' <<<"$answer")
printf '%s\n' "function propsheet_colorpicker, x, y, base" \
  "  common propsheet_color_test, n" \
  "  n = n_elements(n) ? n + 1 : 1" \
  "  print, 'PICK', n, x gt 0 && y gt 0, base, format = '(a, 2i2, i12)'" \
  "  return, n eq 1 ? [10b, 20b, 30b] : (n eq 2 ? [40b, 50b, 60b] : -1)" "end" \
  >"$work/propsheet_colorpicker.pro"
send "!path = '$work:' + !path"
ask "'path set'" || finish
for c in "1 10,20,30 1" "2 40,50,60 1" "3 40,50,60 0"; do
  read -r n want changes <<<"$c"
  mark
  button
  expect_event "^PICK $n 1 +$base\$"
  picked "$changes" "the picker's answer $n"
  shows "$want" "after the picker's answer $n"
done
finish

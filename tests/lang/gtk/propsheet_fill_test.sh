#!/usr/bin/env bash
# A property sheet's fill-pattern cell and its editor following the sheet,
# on an X server of the test's own. The wheel scrolls the rows one a notch;
# the fill cell shows its pattern; a click on its editor opens the 116 x 152
# palette below the editor's right end; a tile clicked is the new value
# (WIDGET_PROPSHEET_CHANGE, the handler stores it), Escape or a click
# elsewhere leaves it; an open editor moves with its cell when the sheet is
# resized or scrolled, hides while the cell is out of view and comes back.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
export KWO_GTK_CHOICE_LOG=$work/log
: >"$KWO_GTK_CHOICE_LOG"
grid_setup propsheet_fill.pro

ask "(where(p->QueryProperty() eq 'MYFILL'))[0]" || finish
row=$(tr -d ' ' <<<"$answer")
wheel() {  # over the first name: 4 scrolls up (the rows move down), 5 down
  xdotool mousemove --window "$wid" $((sx + 10)) $((sy + rowh + 5)) click "$1"
}

# The wheel: the fill row (the last) is below the view; notches bring it
# up to the bottom row of the view, and no further.
rect s -1 -1 || finish
sx=$rx sy=$ry rowh=$rh
rect s 0 "$row" || finish
same "$rx" -1 "the fill cell before the wheel is out of view ($ry)"
ask "(widget_info(s, /geometry)).scr_ysize" || finish
sheet_h=$(tr -d ' ' <<<"$answer")
sheet_h=${sheet_h%%.*}
bottom=$((sy + rowh * ((sheet_h - rowh) / rowh)))
at_y() {  # waits (5 s, or $3 tenths) until the fill cell is at y, sending the wheel's button $2 first
  [ -n "${2:-}" ] && wheel "$2"
  for _ in $(seq $((${3:-50} * ${KWO_TEST_TIME_SCALE:-1}))); do
    rect s 0 "$row" || finish
    [ "$ry" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
for _ in $(seq 60); do  # notches past the last row are no harm here
  at_y "$bottom" 5 5 && break
done
same "$ry" "$bottom" "the fill cell at the bottom of the view after the wheel"
# A notch past the last row changes nothing: the next notch up is one row.
wheel 5
at_y $((bottom + rowh)) 4
same "$ry" "$((bottom + rowh))" "one notch up after one past the last row"
at_y "$bottom" 5
same "$ry" "$bottom" "one notch down again"

# The cell shows the empty pattern: white inside its tile.
tile_spec() {  # the middle of the tile, which is centred left of the arrow button
  echo "$((rx + (rw - rh) / 2 - 4)),$((ry + rh / 2 - 4)),8,8,$1,0"
}
mark
click_in 30
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
settled colors "the empty pattern in the cell" "$(tile_spec FFFFFF)"

# Opening the palette: 116 x 152, its right edge at the editor's, its top
# at the editor's bottom.
click_in 30
popup FillPopup "after the click on the fill editor" || finish
read -r wx wy _ _ <<<"$(geometry "$wid")"
read -r px py pwidth pheight <<<"$(geometry "$pw")"
same "$pwidth x $pheight" "116 x 152" "the palette's size"
same "$((px + pwidth)) $py" "$((wx + rx + rw - 1)) $((wy + ry + rh - 1))" "the palette below the editor's right end"

# Tile 0 (solid) clicked: the change event, the component's value, the cell.
mark
xdotool mousemove --window "$pw" 20 20 click 1
expect_event '^EV WIDGET_PROPSHEET_CHANGE MYFILL 0$'
popup_gone FillPopup "after a tile was chosen"
prop MYFILL
same "$value" "0" "the component's pattern after the palette"
settled colors "the solid pattern in the cell" "$(tile_spec 000000)"

# Escape leaves the value; so does a click outside the palette.
for how in Escape outside; do
  click_in 30
  popup FillPopup "after the click on the fill editor" || finish
  mark
  if [ "$how" = Escape ]; then xdotool key Escape; else xdotool mousemove 1500 900 click 1; fi
  popup_gone FillPopup "after $how" || finish
  sleep 0.3  # no change may follow
  if tail -n +$((grid_mark + 1)) "$work/out" | grep -q 'WIDGET_PROPSHEET_CHANGE'; then fail "$how sent a change"; fi
  prop MYFILL
  same "$value" "0" "the pattern after $how"
done

# Tile 5 (second row, third column).
click_in 30
popup FillPopup "after the click on the fill editor" || finish
mark
xdotool mousemove --window "$pw" $((4 + 2 * 36 + 16)) $((4 + 36 + 16)) click 1
expect_event '^EV WIDGET_PROPSHEET_CHANGE MYFILL 5$'
prop MYFILL
same "$value" "5" "the second choice"

# The open editor follows its cell: a wider sheet, then the wheel.
editor_at() {  # waits until the editor's last allocation is the cell's
  local want="editor 0 $row $((rx - sx)) $((ry - sy)) $((rw - 1)) $((rh - 1))" last=
  for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
    last=$(grep '^editor' "$KWO_GTK_CHOICE_LOG" | tail -1)
    [ "$last" = "$want" ] && break
    sleep 0.1
  done
  same "$last" "$want" "the editor $1"
}
rect s 0 "$row" || finish
editor_at "over its cell"
old_w=$rw
send "widget_control, s, scr_xsize = 480"
for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  rect s 0 "$row" || finish
  [ "$rw" != "$old_w" ] && break
  sleep 0.1
done
[ "$rw" -gt "$old_w" ] || fail "the wider sheet's cell is no wider ($old_w, $rw)"
editor_at "over its cell in the wider sheet"
at_y $((bottom + rowh)) 4
same "$ry" "$((bottom + rowh))" "the row one lower after a notch up"
editor_at "over its scrolled cell"
# Scrolled out of view: the editor hides, then comes back with its cell.
for _ in $(seq 3); do wheel 4; done
for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  grep -q "^editor-hidden 0 $row\$" "$KWO_GTK_CHOICE_LOG" && break
  sleep 0.1
done
grep -q "^editor-hidden 0 $row\$" "$KWO_GTK_CHOICE_LOG" ||
  fail "the editor stayed while its cell was out of view: $(tail -3 "$KWO_GTK_CHOICE_LOG")"
for _ in $(seq 10); do wheel 5; done
at_y "$bottom"
same "$ry" "$bottom" "the row back at the bottom"
editor_at "shown again over its cell"
finish

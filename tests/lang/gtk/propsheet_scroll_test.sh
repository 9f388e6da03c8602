#!/usr/bin/env bash
# A property sheet too low for its rows on an X server of the test's own:
# its vertical scroll bar shows beside the value grid, a click low in the
# bar scrolls the rows (the first row leaves the view, no cell is chosen),
# and the wheel brings them back a row a notch. The bar's thumb dragged
# past the track's end shows the last rows, the last of them at the bottom,
# and no more.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
export PS_SCR_YSIZE=100
grid_setup propsheet_edit.pro

# Waits until the name cell of row $1 lies at y $2 (-1: out of the view),
# as the session answers after the pointer's actions; ry is where it is.
await_row() {
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
    rect s -1 "$1"
    [ "$ry" = "$2" ] && return 0
    sleep 0.1
  done
}

rect s -1 -1  # the corner left of the top header: the sheet's top left
sx=$rx sy=$ry
[ "$sx" -ge 0 ] || { fail "the sheet's corner is not shown"; finish; }
rect s -1 0
first_y=$ry
[ "$first_y" -gt "$sy" ] || { fail "the first row is not shown under the header"; finish; }
row_h=$rh
ask "n_elements(p->QueryProperty())"
nrows=$(tr -d ' ' <<<"$answer")
[ "$nrows" -gt $((100 / row_h)) ] || { fail "the sheet holds too few rows to scroll"; finish; }
# The rows in view at the top whole: those that fit.
fit=0
for r in $(seq 0 $((nrows - 1))); do
  rect s -1 "$r"
  [ "$ry" -ge 0 ] && [ $((ry + rh)) -le $((sy + PS_SCR_YSIZE)) ] && fit=$((fit + 1))
done
[ "$fit" -gt 0 ] && [ "$fit" -lt "$nrows" ] || { fail "$fit of $nrows rows in view"; finish; }

# The vertical bar lies at the sheet's right edge, 17 pixels wide: a click
# near its bottom scrolls; it chooses no cell.
mark
xdotool mousemove --window "$wid" $((sx + 360 - 8)) $((sy + PS_SCR_YSIZE - 6)) click 1
await_row 0 -1
same "$ry" -1 "the first row scrolled out of the view after a click on the bar"
if tail -n +$((grid_mark + 1)) "$work/out" | grep -q 'WIDGET_PROPSHEET_SELECT'; then fail "the bar's click chose a cell"; fi

# The wheel still scrolls, a row a notch: as many notches up as there are
# properties bring the first row back to the top, however far the bar went.
ask "n_elements(p->QueryProperty())"
xdotool mousemove --window "$wid" $((sx + 20)) $((first_y + 2))
for _ in $(seq "$(tr -d ' ' <<<"$answer")"); do xdotool click 4; done
await_row 0 "$first_y"
same "$ry" "$first_y" "the wheel brought the first row back to the top"
# One notch down: the first row leaves, the second takes its place.
rect s -1 1
second_y=$ry
xdotool click 5
await_row 1 "$first_y"
same "$ry" "$first_y" "one notch down moves the second row to the top (it was at $second_y)"

# The thumb (now a row down its track) dragged well past the track's end:
# the top row is the last one that leaves the rows in view filled.
bar_x=$((sx + 360 - 8))
press_move "$bar_x" $((first_y + 6)) "$bar_x" $((sy + PS_SCR_YSIZE + 60))
xdotool mouseup 1
last_top=$((nrows - fit))
await_row "$last_top" "$first_y"
same "$ry" "$first_y" "the thumb at the track's end puts row $last_top of $nrows at the top"
rect s -1 $((nrows - 1))
[ "$ry" -ge "$first_y" ] || fail "the last row is not in view with the thumb at the end"
rect s -1 $((last_top - 1))
same "$ry" -1 "the row above the last rows in view"
finish

#!/usr/bin/env bash
# A list's rows on a real X server (Xvfb of the test's own) are the model's
# rows: a list of YSIZE=3 with five items shows exactly three rows, each as
# tall as the model's row (the list's height less its border, over three),
# the third row's text lies inside the list, and a click on each row gives
# its index.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/choice_log.sh"
choice_screen

send "b = widget_base(title = 'rows', xoffset = 0, yoffset = 0, /column)" \
  "l = widget_list(b, value = ['one', 'two', 'three', 'four', 'five'], ysize = 3)" \
  "big = widget_list(b, value = ['a', 'b', 'c', 'd', 'e', 'f'], ysize = 4, font = 'Sans*24')" \
  "widget_control, b, /realize" \
  "g = widget_info(l, /geometry) & print, 'geo l', fix(g.xoffset), fix(g.yoffset), fix(g.scr_xsize), fix(g.scr_ysize)" \
  "g = widget_info(big, /geometry) & print, 'geo big', fix(g.xoffset), fix(g.yoffset), fix(g.scr_xsize), fix(g.scr_ysize)"
await '^geo big' || finish
wid=$(xdotool search --sync --name '^rows$' | head -n1)
[ -n "$wid" ] || { fail "no window titled rows"; finish; }
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do [ "$(grep -c '^row ' "$work/log")" -ge 2 ] && break; sleep 0.1; done

n=0
# name rows: each row is the model's, the last row's text is inside the list
for c in "l 3" "big 4"; do
  read -r name rows <<<"$c"
  read -r _ _ gx gy gw gh < <(grep "^geo $name " "$work/out")
  h=$(list_handle "$name")
  [ -n "$h" ] || { fail "no allocation of list $name"; continue; }
  read -r _ _ x y w rh < <(grep "^row $h " "$work/log" | tail -n1)
  inner=$((gh - 2))  # a one-pixel border above and below
  same "$((inner % rows)) $rh" "0 $((inner / rows))" "list $name: a row's height against the model's ($inner pixels over $rows rows)"
  same "$y" "$((gy + 1))" "list $name: the first row starts inside the border"
  # The last row shown: text inside its rectangle, and the rectangle inside the list.
  last_y=$((y + (rows - 1) * rh))
  [ $((last_y + rh)) -le $((gy + gh - 1)) ] || fail "list $name: row $rows ends at $((last_y + rh)), below the list ($((gy + gh - 1)))"
  read -r tw th < <(pixels dark "$wid" "$x" "$last_y" "$((w - 2))" "$rh")
  [ "${tw:-0}" -gt 0 ] && [ "${th:-0}" -gt $((rh / 3)) ] || fail "list $name: row $rows shows no text (${tw:-?} x ${th:-?})"
  # A click in each row gives its index.
  for i in $(seq 0 $((rows - 1))); do
    n=$((n + 1))
    xdotool mousemove --window "$wid" $((x + 5)) $((y + i * rh + rh / 2)) click 1
    send "ev = widget_event($name) & print, 'ev$n', ev.index"
    await "^ev$n " || continue
    expect "list $name: a click in row $i" "^ev$n +$i\$" "$(grep "^ev$n " "$work/out")"
  done
done

x_close "$wid"
send "print, 'alive', widget_info(b, /valid_id)"
await '^alive' && expect "closed" '^alive +0$' "$(cat "$work/out")"
finish

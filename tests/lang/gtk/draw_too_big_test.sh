#!/usr/bin/env bash
# Pictures the screen cannot show on an X server of the test's own: a draw
# widget of 23200 x 23200 pixels (a raster of 2^31 bytes and more) is
# refused at realize with WINDOW's message, as WINDOW refuses one, and the
# display stays: the base of the refused widget is laid out without it (no
# window of that size covers the others), a window and a draw widget shown
# before still show what is drawn into them afterwards, and the server does
# not take the picture on.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
screen_test_start 1280x1024x24 || finish
kwo_session
trap 'stop_job $kwo; stop_xvfb; rm -rf "$work"' EXIT
send "window, 0, xsize = 160, ysize = 120, title = 'plain'" \
  "b = widget_base(title = 'other', xoffset = 400, yoffset = 0) & d = widget_draw(b, xsize = 120, ysize = 90) & widget_control, b, /realize" \
  "print, 'shown'"
await '^shown$' || finish
plain=$(timeout $((30 * ${KWO_TEST_TIME_SCALE:-1})) xdotool search --sync --name '^plain$' | head -n1)
other=$(timeout $((30 * ${KWO_TEST_TIME_SCALE:-1})) xdotool search --sync --name '^other$' | head -n1)
[ -n "$plain" ] && [ -n "$other" ] || { fail "windows not shown"; finish; }
rss() { ps -o rss= -p "$xvfb" | tr -d ' '; }
before=$(rss)

# statement | message
k=0
while IFS='|' read -r stmt want; do
  k=$((k + 1))
  from=$(($(wc -l <"$work/out") + 1))
  send "$stmt" "print, 'after$k'"
  await "^after$k\$" || break
  expect "refused: $stmt" "^% [A-Z_]+: $want" "$(tail -n +"$from" "$work/out")"
done <<'CASES'
big = widget_base(title = 'big', /column, xoffset = 700, yoffset = 600) & bl = widget_label(big, value = 'big') & bd = widget_draw(big, xsize = 23200, ysize = 23200) & widget_control, big, /realize|Value of window size is out of allowed range\.
widget_control, d, draw_xsize = 23200, draw_ysize = 23200|Value of window size is out of allowed range\.
window, 3, xsize = 23200, ysize = 23200|Value of window size is out of allowed range\.
CASES

# The base of the refused widget is as small as its layout without it, and
# the windows of before still show what is drawn into them.
send "g = widget_info(big, /geometry) & print, 'big', long([g.scr_xsize, g.scr_ysize])" "print, 'asked'"
await '^asked$' || finish
read -r _ bw bh < <(grep '^big ' "$work/out")
[ "${bw:-0}" -lt 100 ] && [ "${bh:-0}" -lt 100 ] || fail "the refused widget's base is ${bw:-?} x ${bh:-?}"
bid=$(timeout $((30 * ${KWO_TEST_TIME_SCALE:-1})) xdotool search --sync --name '^big$' | head -n1)
same "$(xdotool getwindowgeometry "$bid" | sed -n 's/.*Geometry: //p')" "${bw}x${bh}" "the refused widget's base on the server"
send "wset, 0 & erase, 0 & polyfill, [10, 150, 150], [10, 10, 110], color = 'ffffff'x, /device" \
  "openw, u, '$work/plain.raw', /get_lun & writeu, u, tvrd(true = 1, /order) & free_lun, u" \
  "widget_control, d, get_value = w & wset, w & erase, 'ff0000'x & plots, [5, 100], [5, 80], color = 'ffff'x, /device" \
  "openw, u, '$work/draw.raw', /get_lun & writeu, u, tvrd(true = 1, /order) & free_lun, u" \
  "g = widget_info(d, /geometry) & print, 'at', long([g.xoffset, g.yoffset])" "print, 'drawn'"
await '^drawn$' || finish
read -r _ dx dy < <(grep '^at ' "$work/out")
x_same "the window shown before updates" "$plain" "$work/plain.raw" 160 120
x_same "the draw widget shown before updates" "$other" "$work/draw.raw" 120 90 "$dx" "$dy"
reject "the display stays" "display connection was lost" "$(cat "$work/out")"
# Far less than the 2 GB such a picture would take (a generous bound).
[ $(($(rss) - before)) -lt 400000 ] || fail "the server grew from $before to $(rss) kB"
send "widget_control, big, /destroy" "print, 'alive', widget_info(b, /valid_id)"
await '^alive' && expect "the session goes on" '^alive +1$' "$(cat "$work/out")"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish

#!/usr/bin/env bash
# An object-graphics draw widget on an X server of the test's own: the
# widget shows its window object's picture (the pixels read back from the
# server equal IMAGE_DATA) and a click in it reaches the program as a
# WIDGET_DRAW event with Y counted from the bottom.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
screen_test_start 1920x1080x24 || finish

cat >"$work/ogdraw.pro" <<PRO
b = widget_base(/column, title = 'ogdraw')
l = widget_label(b, value = 'a scene')
d = widget_draw(b, graphics_level = 2, xsize = 200, ysize = 150, /button_events)
widget_control, b, /realize
widget_control, d, get_value = w
v = obj_new('KWOgrView', color = [0, 0, 80])
m = obj_new('KWOgrModel')
v->Add, m
m->Add, obj_new('KWOgrPolygon', [-0.5, 0.5, 0], [-0.5, -0.5, 0.5], color = [255, 200, 0])
w->Draw, v
w->GetProperty, image_data = img
openw, u, '$work/draw.raw', /get_lun & writeu, u, reverse(img, 3) & free_lun, u
g = widget_info(d, /geometry)
print, 'at', g.xoffset, g.yoffset, format = '(a, 2i6)'
ev = widget_event(d)
print, 'event', tag_names(ev, /structure_name), ev.type, ev.x, ev.y, ev.press, format = '(a, 1x, a, 4i6)'
widget_control, b, /destroy
print, 'gone', obj_valid(w), format = '(a, i3)'
PRO
cd "$work"
timeout $((60 * ${KWO_TEST_TIME_SCALE:-1})) "$KWO" -quiet ogdraw.pro >"$work/out" 2>&1 &
kwo=$!
for _ in $(seq $((300 * ${KWO_TEST_TIME_SCALE:-1}))); do grep -q '^at ' "$work/out" && break; sleep 0.1; done
read -r _ dx dy <<<"$(grep '^at ' "$work/out")"
[ -n "$dx" ] || { fail "the program did not come up: $(head -c 500 "$work/out")"; kill $kwo; finish; }
wid=$(xdotool search --sync --name '^ogdraw$' | head -n1)
[ -n "$wid" ] || fail "no window titled ogdraw"

for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  got=$(x_cmp "$wid" "$work/draw.raw" 200 150 "$dx" "$dy")
  [ "$got" == "diff 0" ] && break
  sleep 0.1
done
same "$got" "diff 0" "the widget's pixels against the window object's IMAGE_DATA"

xdotool mousemove --window "$wid" $((dx + 30)) $((dy + 40)) click 1
wait $kwo
same "$?" 0 "the program's status"
out=$(cat "$work/out")
expect "the click as a draw event" '^event WIDGET_DRAW +0 +30 +109 +1$' "$out"
expect "the window object went with the widget" '^gone +0$' "$out"
reject "no error" '^% ' "$out"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$out"
finish

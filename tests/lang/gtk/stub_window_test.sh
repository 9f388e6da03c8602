#!/usr/bin/env bash
# A stub widget on an X server of the test's own: its area is an X window of
# its own, of the stub's size (300 x 300) inside its base, whose id WIDGET_INFO's
# EXTERNAL_WINDOW answers for the caller's drawing; an object-graphics window
# drawn into that X window shows its picture there. Without a display the
# stub keeps the model's handle.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"

out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$KWO" -quiet <<'PRO' 2>&1
b = widget_base(/column) & s = widget_stub(b)
widget_control, b, /realize
print, 'headless', widget_info(s, /external_window) ne 0, format = '(a, i2)'
widget_control, s, /destroy & print, 'after', widget_info(b, /valid_id), format = '(a, i2)'
PRO
)
expect "headless: a handle of the model" '^headless 1$' "$out"
expect "headless: the base lives on" '^after 1$' "$out"
reject "headless: no error" '^% ' "$out"

screen_test_start 1280x1024x24 xwininfo || finish

cat >"$work/stub.pro" <<PRO
b = widget_base(/column, title = 'stubs')
l = widget_label(b, value = 'a stub below')
s = widget_stub(b)
widget_control, b, /realize
x = widget_info(s, /external_window)
g = widget_info(s, /geometry)
print, 'stub', x, g.xoffset, g.yoffset, format = '(a, 1x, i0, 2i6)'
w = obj_new('KWOgrWindow', external_window = x)
v = obj_new('KWOgrView', color = [200, 40, 0])
w->Draw, v
w->GetProperty, image_data = img, dimensions = dim
openw, u, '$work/stub.raw', /get_lun & writeu, u, reverse(img, 3) & free_lun, u
print, 'drawn', dim, format = '(a, 2i6)'
ev = widget_event(b, /nowait)
r = ''
read, r, prompt = ''
obj_destroy, w
widget_control, b, /destroy
print, 'gone'
PRO
cd "$work"
mkfifo "$work/in"
timeout $((60 * ${KWO_TEST_TIME_SCALE:-1})) "$KWO" -quiet stub.pro <"$work/in" >"$work/out" 2>&1 &
kwo=$!
exec 3>"$work/in"
for _ in $(seq $((300 * ${KWO_TEST_TIME_SCALE:-1}))); do grep -qs '^drawn ' "$work/out" && break; sleep 0.1; done
read -r _ xid sx sy <<<"$(grep '^stub ' "$work/out")"
[ -n "$xid" ] && [ "$xid" != 0 ] || { fail "no X id: $(head -c 500 "$work/out")"; exec 3>&-; kill $kwo; finish; }
expect "the window drew the stub's size" '^drawn +300 +300$' "$(cat "$work/out")"
# The picture read back is the one drawn: a window made before the stub had
# its size is drawn small and then read back empty at the new size.
same "$(/usr/bin/python3 -c 'import sys; d = open(sys.argv[1], "rb").read()
print(len(d), sum(d[i:i + 3] != b"\xc8\x28\x00" for i in range(0, len(d), 3)))' "$work/stub.raw")" "270000 0" \
  "every pixel read back has the view's colour"

info=$(xwininfo -id "$xid" 2>&1)
expect "the stub's X window exists" 'Window id: ' "$info"
expect "its width" 'Width: 300$' "$info"
expect "its height" 'Height: 300$' "$info"
wid=$(xdotool search --sync --name '^stubs$' | head -n1)
[ -n "$wid" ] || fail "no window titled stubs"
expect "inside the base's frame" "$(printf '0x%x' "$xid") " "$(xwininfo -tree -id "$wid" 2>&1)"

for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  got=$(x_cmp "$wid" "$work/stub.raw" 300 300 "$sx" "$sy")
  [ "$got" == "diff 0" ] && break
  sleep 0.1
done
same "$got" "diff 0" "the stub shows what was drawn into its X window"

printf '\n' >&3
exec 3>&-
wait $kwo
same "$?" 0 "the program's status"
out=$(cat "$work/out")
expect "the program ended" '^gone$' "$out"
reject "no error" '^% ' "$out"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$out"
finish

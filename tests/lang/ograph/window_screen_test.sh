#!/usr/bin/env bash
# KWOgrWindow on a real X server (Xvfb on a free display, started and
# stopped here): the window's pixels read back from the server equal the
# scene's IMAGE_DATA, again after another window covered it and went away,
# a resize reaches the window object and the next draw fills the new size,
# and the window manager's close message destroys the object.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null; then
  echo "note: xdotool or xwd missing: on-screen tests skipped"
  finish
fi
start_xvfb || finish
x_tools || finish

kwo_session
# The picture as x_cmp reads it: rows top-down, r g b.
dump() { og_dump w "$1"; }

send "v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 1, 1], COLOR=[0, 0, 200])" \
  "m = OBJ_NEW('KWOgrModel') & v->Add, m" \
  "m->Add, OBJ_NEW('KWOgrPolygon', [0.1, 0.8, 0.3], [0.1, 0.3, 0.9], COLOR=[250, 120, 10])" \
  "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[201, 150], LOCATION=[40, 40], TITLE='ogscene')" \
  "w->Draw, v" "print, 'drawn'"
await '^drawn$'
wid=$(xdotool search --sync --name '^ogscene$' | head -n1)
[ -n "$wid" ] || { fail "no window titled ogscene"; cat "$work/out"; finish; }
dump first.raw
x_same "window pixels equal IMAGE_DATA" "$wid" "$work/first.raw" 201 150

# Another window over it, then gone: the picture is painted again from memory.
send "c = OBJ_NEW('KWOgrWindow', DIMENSIONS=[120, 90], LOCATION=[60, 60], TITLE='cover')" \
  "c->Draw, OBJ_NEW('KWOgrView', COLOR=[255, 255, 255])" "print, 'covered'"
await '^covered$'
xdotool search --sync --name '^cover$' >/dev/null
for ((i = 0; i < 100 * KWO_TEST_TIME_SCALE; i++)); do
  [ "$(x_cmp "$wid" "$work/first.raw" 201 150)" != "diff 0" ] && break
  sleep 0.1
done
reject "covered" "^diff 0$" "$(x_cmp "$wid" "$work/first.raw" 201 150)"
send "obj_destroy, c" "print, 'uncovered'"
await '^uncovered$'
send "print, 'tick'"
await '^tick$'
x_same "repainted after being uncovered" "$wid" "$work/first.raw" 201 150

# A resize from the screen: the object takes the size, the next draw fills it.
xdotool windowsize --sync "$wid" 260 180
asks "w->GetProperty, DIMENSIONS=d & print, 'size', fix(d)" '^size +260 +180$'
send "w->Draw, v" "print, 'redrawn'"
await '^redrawn$'
dump second.raw
x_same "window pixels after a resize" "$wid" "$work/second.raw" 260 180

# EXTERNAL_WINDOW: the picture in another client's window, at its size.
"$work/x_other" >"$work/other.id" &
other=$!
for _ in $(seq 50); do [ -s "$work/other.id" ] && break; sleep 0.1; done
oid=$(cat "$work/other.id")
send "e = OBJ_NEW('KWOgrWindow', EXTERNAL_WINDOW=$oid) & e->Draw, v & e->GetProperty, DIMENSIONS=d & print, 'ext', fix(d)"
await '^ext +120 +90$'
send "e->GetProperty, IMAGE_DATA=img & openw, u, '$work/ext.raw', /get_lun & writeu, u, reverse(img, 3) & free_lun, u & print, 'dumped ext'"
await 'dumped ext'
x_same "picture in another client's window" "$oid" "$work/ext.raw" 120 90
send "obj_destroy, e" "print, 'let go'"
await '^let go$'
kill -0 $other 2>/dev/null || fail "the other client's window must stay"
kill $other
send "x = OBJ_NEW('KWOgrWindow', EXTERNAL_WINDOW='7fffff0'x)" "print, 'bad id done'"
await '^bad id done$'
expect "a bad id is refused" "Handle is not a window" "$(cat "$work/out")"

# The window manager's close destroys the window object.
x_close "$wid"
asks "print, 'valid', obj_valid(w)" '^valid +0$'
send "exit"
session_wait
reject "no crash" "Segmentation|Abort|Internal error" "$(cat "$work/out")"
finish

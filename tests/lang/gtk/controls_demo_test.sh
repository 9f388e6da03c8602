#!/usr/bin/env bash
# The widget demo on an X server of the test's own: a window titled "demo"
# with every window at the model's geometry, the draw widget's pixels equal
# to TVRD, and a click on 'Quit' that the handler prints before the program
# ends. The demo runs without its timer, so that the click ends it.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null; then
  echo "note: xdotool or xwd missing: on-screen tests skipped"
  finish
fi
start_xvfb 1920x1080x24 || finish
x_tools || finish
export G_DEBUG=fatal-warnings KWO_GTK_GEOMETRY_LOG=$work/geometry.log

fixtures=$(cd "$(dirname "$0")/../widgets/fixtures" && pwd)
fixtures_gtk=$(cd "$(dirname "$0")/fixtures" && pwd)
mkdir -p "$work/demo"
cp "$fixtures/demo_event.pro" "$work/demo/"
# The demo as it is, less its timer, telling where its pieces are and
# keeping the plot's pixels.
sed -e 's/, timer = 0\.2//' \
  -e "s|^img = tvrd()\$|&\nopenw, u, '$work/draw.raw', /get_lun \& writeu, u, tvrd(true = 1, /order) \& free_lun, u\ng = widget_info(draw, /geometry) \& q = widget_info(quit, /geometry) \& t = widget_info(b, /geometry)\nprint, 'at', g.xoffset, g.yoffset, q.xoffset, q.yoffset, q.scr_xsize, q.scr_ysize, t.scr_xsize, t.scr_ysize, format = '(a, 8i6)'\nprint, 'ids', quit, b, format = '(a, 2i8)'|" \
  "$fixtures/demo.pro" >"$work/demo/demo.pro"
grep -qi "timer *=" "$work/demo/demo.pro" && fail "the demo copy still sets its timer"

cd "$work/demo"
timeout $((60 * KWO_TEST_TIME_SCALE)) "$KWO" -quiet demo.pro >"$work/out" 2>&1 &
kwo=$!
await '^ids ' || { kill $kwo; finish; }
read -r _ dx dy qx qy qw qh tw th <<<"$(grep '^at ' "$work/out")"
read -r _ quit base <<<"$(grep '^ids ' "$work/out")"
wid=$(xdotool search --sync --name '^demo$' | head -n1)
[ -n "$wid" ] || fail "no window titled demo"
expect "window size" "Geometry: ${tw}x${th}\$" "$(xdotool getwindowgeometry "$wid")"

# The draw widget's pixels: polled, since the first frame may still be on
# its way to the server.
for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  got=$(x_cmp "$wid" "$work/draw.raw" 300 200 "$dx" "$dy")
  [ "$got" == "diff 0" ] && break
  sleep 0.1
done
same "$got" "diff 0" "draw widget pixels against TVRD"

# Every shown window of the last frame drawn lies at its model rectangle.
expect "the demo's windows at the model's places" '^windows [1-9][0-9]* misplaced 0$' \
  "$(/usr/bin/python3 "$fixtures_gtk/controls_log.py" places "$work/geometry.log")"

xdotool mousemove --window "$wid" $((qx + qw / 2)) $((qy + qh / 2)) click 1
wait $kwo
status=$?
same "$status" 0 "the demo's status after Quit"
out=$(cat "$work/out")
expect "the click's event" "^ *ID +LONG +$quit\$" "$out"
expect "its top" "^ *TOP +LONG +$base\$" "$out"
expect "its handler" "^ *HANDLER +LONG +$base\$" "$out"
expect "its select" "^ *SELECT +LONG +1\$" "$out"
expect "the demo ends" "demo ended: base valid +0" "$out"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$out"
finish

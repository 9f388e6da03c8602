#!/usr/bin/env bash
# Geometry on an X server of the test's own: a gallery of buttons, labels,
# sliders and texts in row, column and grid bases, with and without XSIZE
# and YSIZE, in five fonts. The plug-in's geometry log (one block per drawn
# frame) must show every shown window allocated at its model rectangle, the
# buttons' and labels' rectangles equal to WIDGET_INFO(/GEOMETRY), the
# top-level size equal to the server's, and Pango's width of each control's
# text within 1 pixel of the model's FreeType width.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null; then
  echo "note: xdotool missing: on-screen tests skipped"
  finish
fi
start_xvfb 1920x1080x24 || finish
export G_DEBUG=fatal-warnings KWO_GTK_GEOMETRY_LOG=$work/geometry.log

cd "$(dirname "$0")/fixtures"
kwo_session
send controls_gallery
await '^ready$' || { kill $kwo; finish; }
wid=$(xdotool search --sync --name '^gallery$' | head -n1)
[ -n "$wid" ] || { fail "no window titled gallery"; kill $kwo; finish; }
read -r tw th <<<"$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')"


# The first frames may come before every control is shown: polled, bounded.
check() {
  local ok=0
  for _ in $(seq $((50 * KWO_TEST_TIME_SCALE))); do
    if /usr/bin/python3 controls_log.py check "$work/geometry.log" "$work/out" "$tw" "$th" "$@" >"$work/check.out" 2>&1; then
      ok=1
      break
    fi
    sleep 0.1
  done
  [ $ok = 1 ] || fail "geometry disagrees:"$'\n'"$(head -40 "$work/check.out")"
  expect "the checker saw the gallery" '^bad 0 windows [0-9]+ texts [0-9]+$' "$(tail -1 "$work/check.out")"
}
check "Button row" "Label of row" "Text row" "20"

# Values the program sets show, and the re-laid-out gallery still agrees.
send "controls_gallery_change, $(awk '/^topid/ {print $2}' "$work/out")"
await '^changed$'
check "Renamed" "Relabelled" "Retyped" "41"

send exit
wait $kwo
same "$?" 0 "the session's status"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish

#!/usr/bin/env bash
# A GRAPHICS_LEVEL=2 draw widget on an X server of the test's own: its
# window object never shows a top-level frame of its own, not even for a
# moment while it is made; the only top-level window mapped is the widget
# base's, and the widget draws (its picture is the scene's).
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
for tool in xdotool xev; do
  command -v $tool >/dev/null || { echo "note: $tool missing: draw widget screen test skipped"; finish; }
done
start_xvfb || finish
# Every window mapped as a child of the root, as the server reports it.
xev -root -event substructure >"$work/root.log" 2>&1 &
watcher=$!
# The watcher listens once it has seen a probe window mapped (a probe
# mapped before it listened is missed: another is made); what is counted
# comes after that.
for ((i = 0; i < 50 * ${KWO_TEST_TIME_SCALE:-1}; i++)); do
  xev -name kwoprobe >/dev/null 2>&1 &
  probe=$!
  for ((j = 0; j < 10; j++)); do
    grep -q '^MapNotify' "$work/root.log" && break 2
    sleep 0.1
  done
  kill $probe 2>/dev/null
  wait $probe 2>/dev/null
done
kill $probe 2>/dev/null
wait $probe 2>/dev/null
grep -q '^MapNotify' "$work/root.log" || fail "the root window's watcher never listened"
seen=$(wc -l <"$work/root.log")
kwo_session
send "b = WIDGET_BASE(TITLE='drawbase') & d = WIDGET_DRAW(b, GRAPHICS_LEVEL=2, XSIZE=90, YSIZE=70)" \
  "WIDGET_CONTROL, b, /REALIZE & WIDGET_CONTROL, d, GET_VALUE=w" \
  "w->Draw, OBJ_NEW('KWOgrView', COLOR=[255, 0, 0]) & w->GetProperty, IMAGE_DATA=img" \
  "print, 'drawn ', strjoin(strtrim(fix(img[*, 45, 35]), 2), ' ')"
await '^drawn '
xdotool search --sync --name '^drawbase$' >/dev/null
sleep 0.5
send "for i = 0, 20 do widget_process_events" "print, 'settled'"
await '^settled$'
sleep 0.3
kill $watcher 2>/dev/null
wait $watcher 2>/dev/null
expect "the draw widget draws" '^drawn 255 0 0$' "$(cat "$work/out")"
mapped=$(tail -n +$((seen + 1)) "$work/root.log" | grep -A1 '^MapNotify' | grep -o 'event 0x[0-9a-f]*, window 0x[0-9a-f]*' | sort -u | wc -l)
same "$mapped" 1 "one top-level window mapped (the base's), none for the draw widget's window"
send "WIDGET_CONTROL, b, /DESTROY & print, 'done'"
await '^done$'
reject "no error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' "$work/out")"
finish

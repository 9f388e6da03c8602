#!/usr/bin/env bash
# Scrolling bases and scrolling draw widgets on a real X server (Xvfb of
# the test's own): their bars lie beside the model's views, a bar moved with
# the pointer moves the base's client where the model puts it, and a
# scrolling draw widget shows the part of its canvas that GET_DRAW_VIEW
# names, after a scroll with its bar and after SET_DRAW_VIEW; a framed
# base's children lie inside its frame; an application-scrolled draw
# widget's bar gives viewport events.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/choice_log.sh"
if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null; then
  echo "note: xdotool or xwd missing: on-screen tests skipped"
  finish
fi
start_xvfb 1920x1080x24 || finish
export G_DEBUG=fatal-warnings
export KWO_GTK_CHOICE_LOG=$work/log KWO_PATH="$(cd "$(dirname "$0")" && pwd)/fixtures:<KWO_DEFAULT>"
x_tools || finish
kwo_session
trap 'stop_job $kwo; stop_xvfb; rm -rf "$work"' EXIT

send "scroll_views, base, sb, draw, app" "widget_control, draw, get_value = win" "print, 'made'"
await '^made$' || finish
wid=$(xdotool search --sync --name '^scrolls$' | head -n1)
[ -n "$wid" ] || { fail "no window titled scrolls"; finish; }
# The windows by role: 1 the base's main window, 2 its client, 8 the draw
# widget's frame.
# The first window of a role and type.
handle() { handles "$@" | head -n1; }
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do [ "$(grep '^view ' "$work/log" 2>/dev/null | cut -d' ' -f2 | sort -u | wc -l)" -ge 4 ] && break; sleep 0.1; done
base=$(handle 1 0) client=$(handle 2 0) frame=$(handle 8 4) appframe=$(handles 8 4 | tail -n1)
[ -n "$base" ] && [ -n "$client" ] && [ -n "$frame" ] || { fail "windows missing from the log:"$'\n'"$(cat "$work/log")"; finish; }
view() { grep "^view $1 " "$work/log" | tail -n1 | cut -d' ' -f3-; }
last_alloc() { grep "^alloc $1 " "$work/log" | tail -n1; }

# The views are the model's pages: 120 x 100 for the base, the draw
# widget's 100 x 100 viewport.
read -r bx by bw bh <<<"$(view "$base")"
read -r dx dy dw dh <<<"$(view "$frame")"
same "$bw $bh" "120 100" "the scrolling base's view"
same "$dw $dh" "100 100" "the draw widget's view"

# A framed base: its children lie inside the frame, which is drawn.
framed=$(handles 1 0 | tail -n1)
if [ "$framed" == "$base" ]; then
  fail "no view of the framed base in the log"
else
  read -r _ _ fx fy fw fh < <(grep "^at $framed " "$work/log" | tail -n1)
  same "$(view "$framed")" "$((fx + 3)) $((fy + 3)) $((fw - 6)) $((fh - 6))" "the framed base's client"
fi

# The base's vertical bar, pressed near its end: the client moves up, the
# screen puts it where the model has it.
xdotool mousemove --window "$wid" $((bx + bw + 8)) $((by + bh - 6)) click 1
moved=
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
  read -r _ _ _ _ _ gx gy _ _ _ mx my _ _ <<<"$(last_alloc "$client")"
  [ "${my:-0}" -lt 0 ] && [ "$gy" == "$my" ] && { moved=1; break; }
  sleep 0.1
done
[ -n "$moved" ] || fail "the client did not move with the bar:"$'\n'"$(last_alloc "$client")"
same "$gx $gy" "$mx $my" "the client is where the model put it"
expect "only the vertical position changed" '^0$' "$mx"

# The draw widget shows what TVRD reads of the view GET_DRAW_VIEW names.
k=0
shows() {  # name: the view is printed as "seenN X Y"
  local got
  k=$((k + 1))
  send "widget_control, draw, get_draw_view = v & wset, win & openw, u, '$work/v.raw', /get_lun & writeu, u, tvrd(v[0], v[1], 100, 100, true = 1, /order) & free_lun, u & print, 'seen$k', v"
  await "^seen$k " || return
  for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
    got=$(x_cmp "$wid" "$work/v.raw" 100 100 "$dx" "$dy")
    [ "$got" == "diff 0" ] && break
    sleep 0.1
  done
  same "$got" "diff 0" "$1 ($(grep "^seen$k " "$work/out"))"
}
shows "the draw widget before scrolling"
expect "the view starts at the top left" '^seen1 +0 +200$' "$(cat "$work/out")"
xdotool mousemove --window "$wid" $((dx + dw + 8)) $((dy + dh - 6)) click 1
for i in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
  send "widget_control, draw, get_draw_view = v & print, 'now$i', v[1]"
  await "^now$i " || break
  grep -q "^now$i \+200$" "$work/out" || break
  sleep 0.1
done
expect "the bar scrolled the view down" "^now$i +[0-9]+$" "$(grep "^now$i " "$work/out")"
reject "the bar scrolled the view down" "^now$i +200$" "$(grep "^now$i " "$work/out")"
shows "the draw widget scrolled with its bar"
send "widget_control, draw, set_draw_view = [50, 20]" "print, 'set'"
await '^set' && shows "the draw widget after SET_DRAW_VIEW"
expect "SET_DRAW_VIEW" '^seen3 +50 +20$' "$(cat "$work/out")"
# The wheel turned up over the vertical bar moves the view up.
xdotool mousemove --window "$wid" $((dx + dw + 8)) $((dy + dh / 2)) click 4
for i in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
  send "widget_control, draw, get_draw_view = v & print, 'wheel$i', v[1]"
  await "^wheel$i " || break
  grep -q "^wheel$i \+20$" "$work/out" || break
  sleep 0.1
done
expect "the wheel scrolled the view up" "^wheel$i +([3-9][0-9]|[1-9][0-9][0-9])$" "$(grep "^wheel$i " "$work/out")"
shows "the draw widget scrolled with the wheel"

# A draw widget that scrolls its view itself: its bar gives a viewport
# event with the new view, its window stays.
read -r ax ay aw ah <<<"$(view "$appframe")"
same "$aw $ah" "100 100" "the application-scrolled view"
xdotool mousemove --window "$wid" $((ax + aw - 10)) $((ay + ah + 8)) click 1
send "ev = widget_event(app) & print, 'app', ev.type, ev.x gt 0, ev.y"
await '^app' && expect "viewport event of the bar" '^app +3 +1 +200$' "$(cat "$work/out")"

x_close "$wid"
send "print, 'alive', widget_info(base, /valid_id)"
await '^alive' && expect "closed" '^alive +0$' "$(cat "$work/out")"
finish

#!/usr/bin/env bash
# A KWOitWindow on a real X server (Xvfb on a free display, started and
# stopped here): clicks, motion and keys sent with xdotool reach the
# subclass's event methods through the widget event loop, with y counted
# from the bottom and the documented buttons and modifiers (Caps Lock 4);
# wheel turns away from and towards the user reach it as +1 and -1.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null; then
  echo "note: xdotool or xwd missing: on-screen tests skipped"
  finish
fi
start_xvfb || finish

cat >"$work/tw_screen__define.pro" <<'PRO'
pro tw_screen::onmousedown, x, y, b, m, c
  print, 'down', x, y, b, m, c
end
pro tw_screen::onmouseup, x, y, b
  print, 'up', x, y, b
end
pro tw_screen::onkeyboard, a, c, k, x, y, p, r, m
  if p then print, 'key', a, c, k
end
pro tw_screen::onwheel, x, y, d, m
  print, 'wheel', x, y, d, m
end
pro tw_screen__define
  s = {tw_screen, inherits KWOitWindow}
end
PRO
export KWO_PATH="$work:$here/lib:$here/../lib:<KWO_DEFAULT>"
kwo_session
send "w = OBJ_NEW('tw_screen', DIMENSIONS=[100, 50], LOCATION=[30, 30], TITLE='toolwin')" \
  "w->SetEventMask, /BUTTON_EVENTS, /KEYBOARD_EVENTS, /WHEEL_EVENTS" "print, 'made'"
await '^made$'
wid=$(xdotool search --sync --onlyvisible --name '^toolwin$' | head -n1)
[ -n "$wid" ] || { fail "no window titled toolwin"; cat "$work/out"; finish; }
sleep 0.5
xdotool mousemove --window "$wid" 0 0 click 1
sleep 0.3
xdotool mousemove --window "$wid" 20 49 keydown shift click 3 keyup shift
sleep 0.3
# Caps Lock on for one click, then off again.
xdotool key Caps_Lock mousemove --window "$wid" 50 25 click 1 key Caps_Lock
sleep 0.3
xdotool windowfocus --sync "$wid" 2>/dev/null
xdotool mousemove --window "$wid" 20 20 type --window "$wid" 'q'
sleep 0.5
# The events reach the session some time after xdotool sent them.
asks "for i = 0, 20 do widget_process_events" '^key +1 +113 +0$'
# Away from the user (button 4), then towards (button 5); each turn is
# awaited, so that none waits behind the other and is coalesced.
xdotool mousemove --window "$wid" 30 10 click 4
asks "for i = 0, 20 do widget_process_events" '^wheel +30 +39 +1 +0$'
xdotool mousemove --window "$wid" 30 10 click 5
asks "for i = 0, 20 do widget_process_events" '^wheel +30 +39 +-1 +0$'
expect "left press at the top-left pixel" "^down +0 +49 +1 +0 +1$" "$(cat "$work/out")"
expect "left release" "^up +0 +49 +1$" "$(cat "$work/out")"
expect "right press with Shift at the bottom row" "^down +20 +0 +4 +1 +1$" "$(cat "$work/out")"
expect "left press with Caps Lock on: modifier 4" "^down +50 +24 +1 +4 +1$" "$(cat "$work/out")"
expect "key q" "^key +1 +113 +0$" "$(cat "$work/out")"
same "$(grep '^wheel' "$work/out" | tr -s ' ')" "wheel 30 39 1 0
wheel 30 39 -1 0" "one wheel event a turn, in order"
send "obj_destroy, w" "exit"
session_wait
reject "no crash" "Segmentation|Abort|Internal error" "$(cat "$work/out")"
finish

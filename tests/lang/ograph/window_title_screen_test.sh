#!/usr/bin/env bash
# TITLE set after a window exists reaches the window manager (WM_NAME), for
# both renderers; an empty title shows the numbered default; the window
# shows the picture it had under its new title, without a new draw.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null || ! command -v xprop >/dev/null; then
  echo "note: xdotool, xwd or xprop missing: on-screen tests skipped"
  finish
fi
start_xvfb || finish
x_tools || finish

kwo_session
# The id of the window named exactly $1, waiting a little for it.
named() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}
wm_name() { xprop -id "$1" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([A-Z_0-9]*) = "\(.*\)"$/\1/p'; }

send "v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 1, 1], COLOR=[0, 120, 40])" \
  "m = OBJ_NEW('KWOgrModel') & v->Add, m" \
  "m->Add, OBJ_NEW('KWOgrPolygon', [0.1, 0.8, 0.3], [0.1, 0.3, 0.9], COLOR=[250, 220, 10])"
# renderer, first title, second title
while read -r renderer first second; do
  send "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[160, 120], TITLE='$first', RENDERER=$renderer)" \
    "w->Draw, v" "print, 'made $first'"
  await "^made $first\$"
  wid=$(named "$first")
  [ -n "$wid" ] || { fail "renderer $renderer: no window titled $first"; continue; }
  send "w->SetProperty, TITLE='$second' & w->GetProperty, TITLE=t & print, 'now ', t"
  await "^now $second\$"
  wid=$(named "$second")
  [ -n "$wid" ] || { fail "renderer $renderer: the new title never reached the screen"; continue; }
  same "$(wm_name "$wid")" "$second" "renderer $renderer: WM_NAME"
  same "$(named "$first")" "" "renderer $renderer: the old title is gone"
  og_dump w "r$renderer.raw"
  x_same "renderer $renderer: the picture under the new title" "$wid" "$work/r$renderer.raw" 160 120
  send "obj_destroy, w" "print, 'gone $renderer'"
  await "^gone $renderer\$"
done <<'CASES'
1 soft_first soft_second
0 hard_first hard_second
CASES

# An empty title: the numbered default caption.
send "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[80, 60], TITLE='named', RENDERER=1)" "print, 'made named'"
await '^made named$'
[ -n "$(named named)" ] || fail "no window titled named"
send "w->SetProperty, TITLE='' & print, 'emptied'"
await '^emptied$'
[ -n "$(named 'KWO Object Window 3[0-9]')" ] || fail "an empty title shows the numbered default"
send "exit"
session_wait
reject "no crash" "Segmentation|Abort|Internal error" "$(cat "$work/out")"
finish

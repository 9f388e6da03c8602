#!/usr/bin/env bash
# Top-level bases on an X server: the frame follows TLB_FRAME_ATTR, MODAL
# and GROUP_LEADER (what the window manager is told), its size is the
# model's, and the window manager's close box is the model's to answer:
# a kill request event, a destroy pending for a managed base, or a destroy.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null || ! command -v xprop >/dev/null; then
  echo "note: xdotool or xprop missing: on-screen tests skipped"
  finish
fi
start_xvfb 1920x1080x24 || finish
x_tools || finish
export G_DEBUG=fatal-warnings
kwo_session

send "l = widget_base(title = 'leader', xsize = 200, ysize = 100)" "widget_control, l, /realize" \
  "m = widget_base(title = 'modal', group_leader = l, /modal, xsize = 120, ysize = 60)" \
  "f = widget_base(title = 'fixed', tlb_frame_attr = 1 + 8 + 16, xsize = 130, ysize = 70)" \
  "n = widget_base(title = 'notitle', tlb_frame_attr = 4, xsize = 140, ysize = 80)" \
  "widget_control, f, /realize & widget_control, n, /realize & widget_control, m, /realize" \
  "print, 'made'"
await '^made$'
wid() { xdotool search --sync --name "^$1\$" | head -n1; }
# The motif hints: flags, functions, decorations (see GDK's WM functions).
motif() { xprop -id "$1" _MOTIF_WM_HINTS | sed 's/.*= //'; }
# name | size | transient for the leader | modal | motif hints (none: no restriction)
while IFS='|' read -r name size transient modal hints; do
  w=$(wid "$name")
  [ -n "$w" ] || { fail "no window titled $name"; continue; }
  same "$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')" "$size" "$name: size"
  t=$(xprop -id "$w" WM_TRANSIENT_FOR)
  if [ "$transient" = yes ]; then expect "$name: transient" "$(printf '0x%x' "$(wid leader)")" "$t"
  else expect "$name: not transient" 'not found' "$t"; fi
  s=$(xprop -id "$w" _NET_WM_STATE)
  if [ "$modal" = yes ]; then expect "$name: modal" '_NET_WM_STATE_MODAL' "$s"
  else reject "$name: not modal" 'MODAL' "$s"; fi
  same "$(motif "$w")" "$hints" "$name: frame hints"
done <<'TABLE'
leader|200x100|no|no|_MOTIF_WM_HINTS:  not found.
modal|120x60|yes|yes|0x1, 0x1b, 0x0, 0x0, 0x0
fixed|130x70|no|no|0x1, 0x3f, 0x0, 0x0, 0x0
notitle|140x80|no|no|0x3, 0x21, 0x0, 0x0, 0x0
TABLE
# A window that can be sized keeps no size limits; one that cannot has its own.
expect "leader: no maximum size" 'minimum size: 0 by 0' "$(xprop -id "$(wid leader)" WM_NORMAL_HINTS)"
expect "fixed: held at its size" 'maximum size: 130 by 70' "$(xprop -id "$(wid fixed)" WM_NORMAL_HINTS)"

# The close box: refused by GTK, answered by the model.
send "widget_control, m, /destroy & widget_control, f, /destroy & widget_control, n, /destroy" \
  "k = widget_base(title = 'killreq', /tlb_kill_request_events, xsize = 50, ysize = 40)" \
  "widget_control, k, /realize" "print, 'kill made'"
await '^kill made$'
x_close "$(wid killreq)"
send "ev = widget_event(k) & print, 'event ', tag_names(ev, /structure_name), ' valid', widget_info(k, /valid_id)"
await '^event WIDGET_KILL_REQUEST valid +1$'
send "widget_control, k, /destroy" "d = widget_base(title = 'plain', xsize = 50, ysize = 40)" \
  "widget_control, d, /realize" "print, 'plain made'"
await '^plain made$'
pw=$(wid plain)
x_close "$pw"
send "ev = widget_event(/nowait) & print, 'after close valid', widget_info(d, /valid_id)"
await '^after close valid +0$'
for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do xdotool search --name '^plain$' >/dev/null 2>&1 || break; sleep 0.1; done
xdotool search --name '^plain$' >/dev/null 2>&1 && fail "the destroyed base's window is still on the screen"

send "exit"
session_wait
reject "no error messages" '^% ' "$(cat "$work/out")"
finish

#!/usr/bin/env bash
# Closing a modal base on an X server of the test's own brings back to the
# front the window the user returns to: its group leader, though another
# window was raised over the leader meanwhile; with two modal bases held by
# the event loop, the first one when the second closes.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
screen_test_start 1280x1024x24 xwininfo || finish
kwo_session
trap 'stop_job $kwo; stop_xvfb; rm -rf "$work"' EXIT
# The topmost of the windows named, as the server stacks them (xwininfo
# lists the root's children from the top).
topmost() {
  xwininfo -root -children | sed -n 's/^ *0x[0-9a-f]* "\([^"]*\)".*/\1/p' | grep -m1 -x -E "$1"
}
# until_top NAMES WANT MSG: waits (bounded) until WANT is the topmost of NAMES.
until_top() {
  local got
  for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
    got=$(topmost "$1")
    [ "$got" = "$2" ] && return 0
    sleep 0.1
  done
  same "$got" "$2" "$3"
}
send "a = widget_base(title = 'leader', xsize = 200, ysize = 100, xoffset = 0, yoffset = 0) & widget_control, a, /realize" \
  "c = widget_base(title = 'cover', xsize = 200, ysize = 100, xoffset = 20, yoffset = 20) & widget_control, c, /realize" \
  "widget_control, c, /show" "print, 'shown'"
await '^shown$' || finish
until_top 'leader|cover' cover "the cover is raised over the leader"
send "m = widget_base(group_leader = a, /modal, title = 'dialog') & bt = widget_button(m, value = 'OK') & widget_control, m, /realize" \
  "widget_control, c, /show" "print, 'asked'"
await '^asked$' || finish
until_top 'leader|cover' cover "the cover is raised again while the dialog is up"
send "widget_control, m, /destroy" "print, 'closed'"
await '^closed$' || finish
until_top 'leader|cover' leader "the dialog closed: its leader is in front"

# Two modal bases held by the event loop: closing the second brings the
# first back, over a window made later.
send "m1 = widget_base(group_leader = a, /modal, title = 'first') & b1 = widget_button(m1, value = 'One') & widget_control, m1, /realize, /modal" \
  "m2 = widget_base(group_leader = m1, /modal, title = 'second') & b2 = widget_button(m2, value = 'Two') & widget_control, m2, /realize, /modal" \
  "late = widget_base(title = 'late', xsize = 200, ysize = 100, xoffset = 40, yoffset = 30) & widget_control, late, /realize" \
  "print, 'two'"
await '^two$' || finish
until_top 'first|late' late "the later window over the first dialog"
send "widget_control, m2, /destroy" "print, 'second closed'"
await '^second closed$' || finish
until_top 'first|late' first "the second dialog closed: the first one is in front"
send "print, 'alive', widget_info(a, /valid_id)"
await '^alive' && expect "the session goes on" '^alive +1$' "$(cat "$work/out")"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish

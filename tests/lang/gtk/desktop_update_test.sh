#!/usr/bin/env bash
# UPDATE=0 freezes a top-level base's drawing on the screen: a draw widget
# redrawn meanwhile keeps its old picture on the server while another window
# redrawn in the same statement shows its new one; UPDATE=1 shows the new
# picture.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
desktop_screen xdotool xwd

# Colour values are 0xBBGGRR: '0000FF'x is red.
solid FF0000 60 40 "$work/red.raw"
solid 0000FF 60 40 "$work/blue.raw"
solid 00FF00 50 30 "$work/green.raw"
# Waits (bounded) until the window's pixels at X, Y equal the picture.
shows() {  # wid raw w h x y
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do [ "$(x_cmp "$@")" = "diff 0" ] && return 0; sleep 0.1; done
  return 1
}

kwo_session
send "a = widget_base(title = 'frozen') & d = widget_draw(a, xsize = 60, ysize = 40) & widget_control, a, /realize" \
  "widget_control, d, get_value = wd & wset, wd & erase, '0000FF'x" \
  "window, 1, xsize = 50, ysize = 30, title = 'probe' & erase, '0000FF'x" "print, 'shown'"
await '^shown$'
ida=$(xdotool search --sync --name '^frozen$' | head -n1)
idp=$(xdotool search --sync --name '^probe$' | head -n1)
[ -n "$ida" ] && [ -n "$idp" ] || { fail "windows not shown"; finish; }
send "g = widget_info(d, /geometry) & print, 'at', long(g.xoffset), long(g.yoffset)"
await '^at '
read -r _ dx dy <<<"$(grep '^at ' "$work/out")"
shows "$ida" "$work/red.raw" 60 40 "$dx" "$dy" || fail "draw widget never red"

send "widget_control, a, update = 0 & wset, wd & erase, '00FFFF'x & erase, 'FF0000'x & wset, 1 & erase, '00FF00'x"
shows "$idp" "$work/green.raw" 50 30 0 0 || fail "probe window never green"
x_same "drawing frozen while UPDATE=0" "$ida" "$work/red.raw" 60 40 "$dx" "$dy"
send "widget_control, a, update = 1"
shows "$ida" "$work/blue.raw" 60 40 "$dx" "$dy" || fail "the new picture not shown after UPDATE=1"
send "exit"
session_wait
finish

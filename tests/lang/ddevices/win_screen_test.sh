#!/usr/bin/env bash
# The window device on a real X server (Xvfb on a free display, started and
# stopped here): the window appears with its title in its quadrant, the
# server's pixels equal TVRD after drawing, after unmap and map and after a
# resize, while WAIT sleeps and while a long statement runs (a resize then
# waits for the prompt), CURSOR takes clicks injected by xdotool (Ctrl+left
# is the middle button), lines typed while a window is open run at once, and
# the window manager's close message deletes the window.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null; then
  echo "note: xdotool or xwd missing: on-screen tests skipped"
  finish
fi
start_xvfb || finish

x_tools || finish


# Covers a part of the screen with a window of its own until that is shown,
# then takes it away again.
cat >"$work/cover.c" <<'C'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char **argv) {
  Display *d = XOpenDisplay(NULL);
  if (!d || argc < 5) return 1;
  XSetWindowAttributes a = {0};
  a.override_redirect = True;
  a.background_pixel = WhitePixel(d, DefaultScreen(d));
  Window c = XCreateWindow(d, DefaultRootWindow(d), atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XSelectInput(d, c, ExposureMask);
  XMapRaised(d, c);
  XEvent e;
  do XNextEvent(d, &e); while (e.type != Expose);
  XDestroyWindow(d, c);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
C
cc -o "$work/cover" "$work/cover.c" -lX11 || fail "cover program not built"

kwo_session
dump() { send "openw, u, '$work/$1', /get_lun & writeu, u, tvrd(true = 1, /order) & free_lun, u & print, 'dumped $1'"; await "dumped $1"; }

send "window, 0, xsize = 200, ysize = 150, title = 'demo'" "erase, color = '0000FF'x" \
  "plots, [10, 190, 100, 10], [10, 20, 140, 10], /device, color = '00FF00'x, thick = 3" \
  "polyfill, [20, 60, 40], [100, 100, 130], /device, color = 'FF00FF'x" \
  "xyouts, 30, 60, 'KWO', /device, font = 0, color = 'FFFFFF'x" "print, 'drawn'"
await '^drawn$'
wid=$(xdotool search --sync --name '^demo$' | head -n1)
[ -n "$wid" ] || fail "no window titled demo"
dump a.raw
x_same "server pixels after drawing" "$wid" "$work/a.raw" 200 150
geo=$(xdotool getwindowgeometry "$wid")
expect "top right quadrant" 'Position: 1080,0' "$geo"

# Unmap and map.
send "wshow, 0, 0" "print, 'hidden'"
await '^hidden$'
send "wshow, 0, 1" "print, 'shown'"
await '^shown$'
x_same "server pixels after unmap and map" "$wid" "$work/a.raw" 200 150

# A resize keeps the picture at the top left and updates !D.
# (Moved inside the screen first: the server's read-back clips to it.)
xdotool windowmove --sync "$wid" 100 100
xdotool windowsize --sync "$wid" 260 180
asks "print, 'size', !d.x_size, !d.y_size" '^size +260 +180$'
dump b.raw
x_same "server pixels after a resize" "$wid" "$work/b.raw" 260 180
send "t = tvrd(0, 30, 200, 150, true = 1) & print, 'kept', total(t[1, *, *] eq 255) gt 100"
await '^kept +1$'

# CURSOR: /DOWN waits for a click; Ctrl+left counts as the middle button;
# /NOWAIT outside the window is -1.
send "print, 'waiting down' & cursor, x, y, /down, /device & print, 'down', x, y, !mouse.button"
await '^waiting down$'
xdotool mousemove --window "$wid" 50 40 click 1
await '^down +50 +139 +1$'
send "print, 'waiting ctrl' & cursor, x, y, /down, /device & print, 'ctrl', !mouse.button"
await '^waiting ctrl$'
xdotool mousemove --window "$wid" 60 40 keydown ctrl click 1 keyup ctrl
await '^ctrl +2$'
send "print, 'waiting up' & cursor, x, y, /up, /device & print, 'up', !mouse.button"
await '^waiting up$'
xdotool mousemove --window "$wid" 70 40 mousedown 3 mouseup 3
await '^up +4$'
send "print, 'waiting change' & cursor, x, y, /change, /device & print, 'change', x, y, !mouse.button"
await '^waiting change$'
xdotool mousemove --window "$wid" 80 45
await '^change +80 +134 +0$'
# /WAIT with a button held answers at once.
xdotool mousemove --window "$wid" 90 50 mousedown 1
sleep 0.2
send "cursor, x, y, /wait, /device & print, 'held', x, y, !mouse.button"
await '^held +90 +129 +1$'
xdotool mouseup 1
# TVCRS moves the pointer (the window's client area is at 100, 100).
send "tvcrs, 20, 30, /device" "print, 'moved'"
await '^moved$'
for ((i = 0; i < 100 * KWO_TEST_TIME_SCALE; i++)); do
  [[ $(xdotool getmouselocation) == "x:120 y:249 "* ]] && break
  sleep 0.1
done
expect "pointer moved" '^x:120 y:249 ' "$(xdotool getmouselocation)"
xdotool mousemove 5 5
send "cursor, x, y, /nowait, /device & print, 'outside', x, y"
await '^outside +-1 +-1$'

# WAIT keeps windows answering: unmapped and mapped again while the session
# sleeps, the window is repainted from its raster before WAIT ends.
send "print, 'waiting' & wait, 4 & print, 'woke'"
await '^waiting$'
xdotool windowunmap --sync "$wid"
xdotool windowmap --sync "$wid"
sleep 0.5
grep -q '^woke$' "$work/out" && fail "WAIT ended before the window was checked"
same "$(x_cmp "$wid" "$work/b.raw" 260 180)" "diff 0" "repainted during WAIT"
await '^woke$'

# A long statement: a window uncovered while it runs is repainted from its
# raster before the statement ends, while a resize waits for the prompt
# (!D keeps its size during the statement). The loop is interrupted after
# the checks.
# repainted ARGS...: the window shows its raster again (bounded wait).
repainted() {
  for _ in $(seq 300); do
    [ "$(x_cmp "$wid" "$work/b.raw" 260 180 "$@")" == "diff 0" ] && return 0
    sleep 0.1
  done
  return 1
}
send "print, 'looping' & for i = 0LL, 10LL^13 do if !d.x_size ne 260 then break & print, 'ended', !d.x_size"
await '^looping$'
"$work/cover" 120 120 100 80
repainted || fail "an uncovered window was not repainted while a statement ran"
xdotool windowsize --sync "$wid" 300 200
"$work/cover" 150 110 120 60
repainted within || fail "a resized window was not repainted while a statement ran"
grep -q '^ended' "$work/out" && fail "the window's size changed during the statement"
kill -INT $kwo
await '% Interrupted at'
send "print, 'after loop', !d.x_size, !d.y_size"
await '^after loop +300 +200$'
# A close held back that way is for the window it was sent to: one made
# again with the same number later in the statement stays.
send "window, 5, xsize = 40, ysize = 30, title = 'five'" "print, 'five made'"
await '^five made$'
fid=$(xdotool search --sync --name '^five$' | head -n1)
send "print, 'spinning' & while ~file_test('$work/go') do i = 0 & window, 5, xsize = 40, ysize = 30, title = 'five' & print, 'remade'"
await '^spinning$'
x_close "$fid"
"$work/cover" 120 120 100 80
repainted within || fail "no repaint after a close while a statement ran"
touch "$work/go"
await '^remade$'
send "device, window_state = ws & print, 'five kept', ws[5]" "wdelete, 5" "wset, 0"
await '^five kept +1$'

# SET_HWND shows a raster in another client's window; a bad id is a clear
# error and the session goes on.
"$work/x_other" >"$work/other.id" &
other=$!
for _ in $(seq 50); do [ -s "$work/other.id" ] && break; sleep 0.1; done
oid=$(cat "$work/other.id")
send "window, 9, set_hwnd = $oid" "print, 'hwnd', !d.window, !d.x_size, !d.y_size" \
  "erase, color = 'FF0000'x & plots, [5, 100], [5, 80], /device, color = 'FFFF'x" "empty" "wshow, 9"
await '^hwnd +9 +120 +90$'
dump c.raw
x_same "server pixels of the caller's window" "$oid" "$work/c.raw" 120 90
send "window, 8, set_hwnd = 12345" "print, 'after bad id'"
await '^after bad id$'
expect "bad id" '^% WINDOW: Unable to create window\.$' "$(cat "$work/out")"
send "wdelete, 9" "print, 'released'"
await '^released$'
kill -0 $other 2>/dev/null || fail "the caller's window must stay"
kill $other

# The close message deletes the window; the highest remaining window is current.
send "window, 2, xsize = 50, ysize = 40, title = 'second'" "wset, 0" "print, 'two'"
await '^two$'
x_close "$wid"
asks "print, 'after close', !d.window" '^after close +2$'
send "device, window_state = ws & print, 'state', ws[0], ws[2]"
await '^state +0 +1$'
send "exit"
exec 3>&-
wait $kwo
reject "no other errors" '^% ' "$(grep -v -e '^% WINDOW: Unable to create window\.$' -e '^% Execution halted at' \
  -e '^% Interrupted at' "$work/out")"
finish

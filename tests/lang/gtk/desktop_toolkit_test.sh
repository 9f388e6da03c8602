#!/usr/bin/env bash
# Toolkit operations on the screen: SCREENSHOT draws the widget (a draw
# widget's picture equals TVRD, a whole base equals the server's pixels of
# its window), SHOW raises and lowers top-level bases in the server's
# stacking order, ICONIFY asks for the window's iconic state, INPUT_FOCUS
# gives a base the keyboard, a floating base appears centred on its leader
# where the model put it, KWO_FindWindow answers the topmost of our windows (a WIN
# window included), and BEEP rings the display's bell.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
desktop_screen xdotool xwd

# Our top-level windows' titles, bottom of the stack first.
cat >"$work/stack.c" <<'C'
#include <X11/Xlib.h>
#include <stdio.h>
int main(void) {
  Display *d = XOpenDisplay(NULL);
  Window root, parent, *kids;
  unsigned int n;
  if (!d || !XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 1;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    char *name = NULL;
    if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable && XFetchName(d, kids[i], &name) && name) {
      printf("%s ", name);
      XFree(name);
    }
  }
  printf("\n");
  return 0;
}
C
# Prints a line for each bell the server rings.
cat >"$work/bells.c" <<'C'
#include <X11/XKBlib.h>
#include <stdio.h>
int main(void) {
  Display *d = XOpenDisplay(NULL);
  if (!d) return 1;
  XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  printf("listening\n");
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    printf("bell\n");
    fflush(stdout);
  }
}
C
# Prints the window of each iconify request sent to the root (what a
# window manager would act on).
cat >"$work/iconify.c" <<'C'
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
int main(void) {
  Display *d = XOpenDisplay(NULL);
  if (!d) return 1;
  Atom change = XInternAtom(d, "WM_CHANGE_STATE", False);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  printf("listening\n");
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == ClientMessage && e.xclient.message_type == change && e.xclient.data.l[0] == IconicState) {
      printf("iconify %lu\n", e.xclient.window);
      fflush(stdout);
    }
  }
}
C
# KWO_FindWindow through CALL_EXTERNAL.
cat >"$work/find.c" <<'C'
#include <stdint.h>
void *KWO_FindWindow(void);
long long find_window(int argc, void *argv[]) { return (long long)(uintptr_t)KWO_FindWindow(); }
C
cc -o "$work/stack" "$work/stack.c" -lX11 && cc -o "$work/bells" "$work/bells.c" -lX11 &&
  cc -o "$work/iconify" "$work/iconify.c" -lX11 &&
  cc -shared -fPIC -o "$work/libfind.so" "$work/find.c" || { fail "helpers not built"; finish; }

"$work/bells" >"$work/bells.out" 2>&1 &
bells=$!
"$work/iconify" >"$work/iconify.out" 2>&1 &
iconify=$!
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do grep -q listening "$work/bells.out" && grep -q listening "$work/iconify.out" && break; sleep 0.1; done

kwo_session
send "find = call_external('$work/libfind.so', 'find_window', /l64_value) & print, 'none', find" \
  "a = widget_base(title = 'first', /column, xoffset = 10, yoffset = 10) & la = widget_label(a, value = 'first base')" \
  "d = widget_draw(a, xsize = 80, ysize = 60) & widget_control, a, /realize" \
  "widget_control, d, get_value = wd & wset, wd & erase, 'FF8000'x & plots, [0, 79], [0, 59], /device, color = 'FFFFFF'x" \
  "b = widget_base(title = 'second', xsize = 120, ysize = 90, xoffset = 300, yoffset = 10) & widget_control, b, /realize" \
  "print, 'shown'"
await '^shown$'
same "$(sed -n 's/^none *//p' "$work/out")" "0" "no window before any is shown"
ida=$(xdotool search --sync --name '^first$' | head -n1)
idb=$(xdotool search --sync --name '^second$' | head -n1)
[ -n "$ida" ] && [ -n "$idb" ] || { fail "windows not shown"; finish; }

# The draw widget's picture is its raster, row 0 at the bottom.
send "s = widget_info(d, /screenshot) & t = tvrd(true = 1) & print, 'draw', array_equal(size(s, /dimensions), [3, 80, 60]), array_equal(s, t)"
await '^draw '
expect "draw widget screenshot equals TVRD" '^draw +1 +1$' "$(grep '^draw ' "$work/out")"

# The whole base against the server's pixels of its window.
send "s = widget_info(a, /screenshot) & g = widget_info(a, /geometry) & dims = size(s, /dimensions)" \
  "openw, u, '$work/a.raw', /get_lun & writeu, u, reverse(s, 3) & free_lun, u" \
  "print, 'base', dims[0], dims[1], dims[2], long(g.scr_xsize), long(g.scr_ysize)"
await '^base '
read -r _ n w h gw gh <<<"$(grep '^base ' "$work/out")"
same "$n $w $h" "3 $gw $gh" "base screenshot has the base's size"
x_same "base screenshot equals the window's pixels" "$ida" "$work/a.raw" "$w" "$h"

# Stacking: the second base was shown last; SHOW raises the first, then
# SHOW=0 puts it to the bottom again.
order() { "$work/stack" | tr -s ' ' | sed 's/ $//'; }
top_id() {
  send "find = call_external('$work/libfind.so', 'find_window', /l64_value) & print, 'top$1 ', find"
  await "^top$1 "
  sed -n "s/^top$1 *//p" "$work/out"
}
expect "second on top" 'first second$' "$(order)"
same "$(top_id 1)" "$((idb))" "KWO_FindWindow answers the topmost base"
send "widget_control, a, /show & print, 'raised'"
await '^raised$'
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do [[ "$(order)" == *"second first" ]] && break; sleep 0.1; done
expect "first raised" 'second first$' "$(order)"
same "$(top_id 2)" "$((ida))" "KWO_FindWindow follows the raise"
send "widget_control, a, show = 0 & print, 'lowered'"
await '^lowered$'
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do [[ "$(order)" == *"first second" ]] && break; sleep 0.1; done
expect "first lowered" 'first second$' "$(order)"
# A base never raised goes down too.
send "widget_control, b, show = 0 & print, 'lowered b'"
await '^lowered b$'
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do [[ "$(order)" == *"second first" ]] && break; sleep 0.1; done
expect "second lowered" 'second first$' "$(order)"

# INPUT_FOCUS on a top-level base gives its window the keyboard.
focus() { xdotool getwindowfocus 2>/dev/null; }
for base in a b; do
  send "widget_control, $base, /input_focus & print, 'focused $base'"
  await "^focused $base\$"
  want=$ida
  [ $base = b ] && want=$idb
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do [ "$(focus)" = "$want" ] && break; sleep 0.1; done
  same "$(focus)" "$want" "INPUT_FOCUS on base $base"
done

# A floating base is centred on its leader where the model places it.
send "f = widget_base(group_leader = a, /floating, title = 'centred', xsize = 40, ysize = 30) & widget_control, f, /realize" \
  "widget_control, f, tlb_get_offset = o, tlb_get_size = so & widget_control, a, tlb_get_offset = la, tlb_get_size = sa" \
  "print, 'centred', o, (la + (sa - so) / 2) - o, format = '(A, 4I6)'"
await '^centred'
read -r _ fx fy cx cy <<<"$(grep '^centred' "$work/out")"
same "$cx $cy" "0 0" "the model centres the floating base on its leader"
idf=$(xdotool search --sync --name '^centred$' | head -n1)
expect "the floating base on the screen where the model put it" "Position: $fx,$fy" "$(xdotool getwindowgeometry "$idf")"
send "widget_control, f, /destroy"

# A WIN window shown last is the topmost window.
send "window, 5, xsize = 50, ysize = 40, title = 'plot'" "print, 'plotted'"
await '^plotted$'
idw=$(xdotool search --sync --name '^plot$' | head -n1)
same "$(top_id 3)" "$((idw))" "KWO_FindWindow answers a WIN window"

send "widget_control, b, /iconify & print, 'iconified'"
await '^iconified$'
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do grep -q '^iconify ' "$work/iconify.out" && break; sleep 0.1; done
same "$(sed -n 's/^iconify //p' "$work/iconify.out")" "$((idb))" "ICONIFY asks for the base's window to be iconified"
kill "$iconify" 2>/dev/null

send "beep & print, 'beeped'"
await '^beeped$'
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do grep -q '^bell$' "$work/bells.out" && break; sleep 0.1; done
same "$(grep -c '^bell$' "$work/bells.out")" "1" "BEEP rings the display's bell once"
kill "$bells" 2>/dev/null

send "exit"
session_wait
finish

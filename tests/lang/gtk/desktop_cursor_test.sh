#!/usr/bin/env bash
# The wait cursor: while HOURGLASS is on, the pointer over a top-level base
# and over a WIN window shows another cursor than before; once the event
# processing turns it off, the cursor of before is back. The cursor is read
# from the server (XFixes).
. "$(dirname "$0")/fixtures/desktop_lib.sh"
[ -e /usr/include/X11/extensions/Xfixes.h ] || { echo "note: libxfixes-dev missing: cursor test skipped"; finish; }
desktop_screen xdotool

# Prints the size and a sum of the pixels of the cursor the server shows.
cat >"$work/cursor.c" <<'C'
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>
int main(void) {
  Display *d = XOpenDisplay(NULL);
  if (!d) return 1;
  XFixesCursorImage *c = XFixesGetCursorImage(d);
  if (!c) return 1;
  unsigned long sum = 0;
  for (int i = 0; i < c->width * c->height; ++i) sum = sum * 31 + (unsigned long)(c->pixels[i] & 0xffffffffUL);
  printf("%dx%d-%lu\n", c->width, c->height, sum);
  return 0;
}
C
cc -o "$work/cursor" "$work/cursor.c" -lXfixes -lX11 || { fail "cursor reader not built"; finish; }

kwo_session
send "b = widget_base(title = 'busy', xsize = 200, ysize = 120) & widget_control, b, /realize" \
  "window, 0, xsize = 150, ysize = 100, title = 'plot'" "print, 'shown'"
await '^shown$'
for name in busy plot; do
  wid=$(xdotool search --sync --name "^$name\$" | head -n1)
  [ -n "$wid" ] || { fail "no window titled $name"; continue; }
  xdotool mousemove --sync --window "$wid" 40 40
  send "spawn, '$work/cursor', c & print, 'before $name ', c" \
    "widget_control, /hourglass & spawn, '$work/cursor', c & print, 'during $name ', c" \
    "ev = widget_event(/nowait) & spawn, '$work/cursor', c & print, 'after $name ', c"
  await "^after $name "
  before=$(sed -n "s/^before $name //p" "$work/out")
  during=$(sed -n "s/^during $name //p" "$work/out")
  after=$(sed -n "s/^after $name //p" "$work/out")
  [ -n "$before" ] && [ -n "$during" ] || fail "$name: cursor not read"
  [ "$before" != "$during" ] || fail "$name: the wait cursor is not shown ($during)"
  same "$after" "$before" "$name: the cursor of before comes back"
done
send "exit"
wait "$kwo"
finish

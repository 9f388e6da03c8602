#!/usr/bin/env bash
# A top-level base's BITMAP is its window's icon: the window manager's icon
# property holds the image at its size with the model's rows (row 0 at the
# bottom of the language's image is the icon's last row); MASK makes the
# bottom-left colour transparent; a group member takes its leader's icon.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
desktop_screen xdotool

# Prints each icon of _NET_WM_ICON as "W H first-pixel last-pixel" (ARGB hex).
cat >"$work/icon.c" <<'C'
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
  Display *d = XOpenDisplay(NULL);
  if (!d || argc < 2) return 1;
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char *data = NULL;
  if (XGetWindowProperty(d, strtoul(argv[1], NULL, 0), XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False,
                         XA_CARDINAL, &type, &format, &n, &after, &data) != Success || !data) return 1;
  unsigned long *v = (unsigned long *)data;
  for (unsigned long i = 0; i + 2 <= n;) {
    unsigned long w = v[i], h = v[i + 1];
    if (w * h > n - i - 2) break;
    printf("%lu %lu %08lx %08lx\n", w, h, v[i + 2] & 0xffffffffUL, v[i + 2 + w * h - 1] & 0xffffffffUL);
    i += 2 + w * h;
  }
  return 0;
}
C
cc -o "$work/icon" "$work/icon.c" -lX11 || { fail "icon reader not built"; finish; }

kwo_session
send "img = bytarr(16, 16, 3) & img[*, 8:*, 0] = 255 & img[*, 0:7, 2] = 255" \
  "b = widget_base(title = 'icon', bitmap = img, xsize = 100, ysize = 50) & widget_control, b, /realize" \
  "m = widget_base(title = 'masked', bitmap = img, /mask, xsize = 100, ysize = 50) & widget_control, m, /realize" \
  "g = widget_base(title = 'group', group_leader = b, xsize = 100, ysize = 50) & widget_control, g, /realize" \
  "print, 'shown'"
await '^shown$'
wid=$(xdotool search --sync --name '^icon$' | head -n1)
[ -n "$wid" ] || { fail "no window titled icon"; finish; }
same "$("$work/icon" "$wid")" "16 16 ffff0000 ff0000ff" "the window's icon is the BITMAP, top row red, bottom row blue"
# With MASK the bottom-left colour is transparent.
wid=$(xdotool search --sync --name '^masked$' | head -n1)
same "$("$work/icon" "$wid")" "16 16 ffff0000 00000000" "a masked icon"
# A group member without a BITMAP has its leader's icon.
wid=$(xdotool search --sync --name '^group$' | head -n1)
same "$("$work/icon" "$wid")" "16 16 ffff0000 ff0000ff" "the group leader's icon"
send "exit"
session_wait
finish

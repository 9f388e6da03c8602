#!/usr/bin/env bash
# The wait cursor: while HOURGLASS is on, the pointer over a top-level base
# and over a WIN window shows another cursor than before; once the event
# processing turns it off, the cursor of before is back. A drag's cursor
# requests show the "no" and "copy" cursors and then the window's own. The
# cursor is read from the server (XFixes).
. "$(dirname "$0")/fixtures/desktop_lib.sh"
[ -e /usr/include/X11/extensions/Xfixes.h ] || { echo "note: libxfixes-dev missing: cursor test skipped"; finish; }
desktop_screen xdotool

# Prints the size and a sum of the pixels of the cursor the server shows.
cc -o "$work/cursor" "$(dirname "$0")/fixtures/x_cursor.c" -lXfixes -lX11 || { fail "cursor reader not built"; finish; }
# The model's cursor requests of a drag, made through CALL_EXTERNAL.
cat >"$work/request.c" <<'C'
void KWO_GuiCursorRequest(int request);
int cursor_request(int argc, void *argv[]) {
  KWO_GuiCursorRequest(*(int *)argv[0]);
  return 0;
}
C
cc -shared -fPIC -o "$work/librequest.so" "$work/request.c" || { fail "request library not built"; finish; }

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
# A drag's cursors over the base: "no" (1), then the copy look (2), then
# back to the window's own (0, the saved one).
wid=$(xdotool search --sync --name '^busy$' | head -n1)
xdotool mousemove --sync --window "$wid" 40 40
req() { echo "r = call_external('$work/librequest.so', 'cursor_request', $1L) & spawn, '$work/cursor', c & print, '$2 ', c"; }
send "$(req 0 own)" "$(req 1 no)" "$(req 2 copy)" "$(req 3 copyoff)" "$(req 1 no2)" "$(req 0 back)"
await '^back '
get() { sed -n "s/^$1 //p" "$work/out"; }
own=$(get own) no=$(get no) copy=$(get copy) back=$(get back)
[ -n "$own" ] && [ "$own" != "$no" ] || fail "the no-drop cursor is not shown ($no)"
[ "$copy" != "$no" ] && [ "$copy" != "$own" ] || fail "the copy cursor is not shown ($copy)"
same "$(get copyoff)" "$own" "copy off: the cursor of before"
same "$(get no2)" "$no" "no-drop again"
same "$back" "$own" "arrow: the window's own cursor"
send "exit"
session_wait
finish

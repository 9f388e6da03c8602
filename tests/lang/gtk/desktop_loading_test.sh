#!/usr/bin/env bash
# Loading the presenter: a plug-in file that is missing, or one of the
# first interface version, is not used and the session stays headless
# (widgets and windows live in the model, nothing reaches the server); a
# display that cannot be opened says so in one informational line.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
desktop_screen xdotool

# A plug-in of interface version 1: its open would leave a mark.
cat >"$work/old.c" <<C
#include <stdio.h>
static int open_display(const void *calls) {
  FILE *f = fopen("$work/opened", "w");
  if (f) fclose(f);
  return 1;
}
static struct { int version; int (*open)(const void *); void *rest[20]; } table = {1, open_display, {0}};
__attribute__((visibility("default"))) const void *kwo_gtk_presenter(void) { return &table; }
C
cc -shared -fPIC -o "$work/libold.so" "$work/old.c" || fail "version-1 plug-in not built"

program="b = widget_base(title = 'headless', /column) & l = widget_label(b, value = 'x') & widget_control, b, /realize
window, 1, xsize = 50, ysize = 40, title = 'plot'
print, 'state', widget_info(b, /realized), widget_info(l, /valid_id), !d.window
wait, 0.3
spawn, 'xdotool search --name \"^(headless|plot)\$\" | wc -l', found
print, 'on the server', found"

headless() {  # name, plug-in file
  out=$(KWO_GTK_PLUGIN="$2" session "$program" "exit")
  expect "$1: the model answers" '^state +1 +1 +1$' "$out"
  reject "$1: no message about the display" 'display' "$out"
  expect "$1: nothing on the server" '^on the server +0$' "$out"
}
headless "missing plug-in" "$work/no-such-plugin.so"
headless "version-1 plug-in" "$work/libold.so"
[ -e "$work/opened" ] && fail "the version-1 plug-in was opened"

# No server at that display: one line, and everything else as headless.
out=$(DISPLAY=:65000 session "$program" "window, 2" "print, 'done'" "exit")
expect "unreachable display" '^state +1 +1 +1$' "$out"
same "$(grep -c 'Unable to open display' <<<"$out")" "1" "one informational line for a display that cannot be opened"
expect "unreachable display: the session goes on" '^done$' "$out"
finish

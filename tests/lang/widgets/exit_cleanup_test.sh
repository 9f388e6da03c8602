#!/usr/bin/env bash
# The session's end with widgets, a draw widget, the help viewer, windows and
# pixmaps of the window device and a cursor still there: every hierarchy goes
# without its kill routines, the process ends with its status, and nothing is
# reported. Leaks of what is left show in the sanitizer build.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY

h=$work/help
mkdir -p "$h"
printf '0\n' >"$h/routines.help"
printf '%s\n' "pro exit_kill, id" "  print, 'killed', id" "end" >"$work/exit_kill.pro"
state=(
  "!path = '$work:' + !path"
  "!help_path = '$h'"
  "b = widget_base(kill_notify = 'exit_kill') & d = widget_draw(b, xsize = 50, ysize = 40)"
  "c = widget_base(/column) & t = widget_text(c, value = 'x', kill_notify = 'exit_kill')"
  "widget_control, b, /realize & widget_control, c, /realize"
  "widget_control, d, get_value = w & wset, w & plot, [1, 2]"
  "window, 5, xsize = 30, ysize = 20 & window, 20, /pixmap & window, /free"
  "device, /cursor_crosshair & device, cursor_standard = 2"
  "window, 9 & wdelete, 9"
  "widget_olh, 'routines'"
  "print, 'ready'"
)
for ending in "exit" "exit, status = 3"; do
  out=$(session "${state[@]}" "$ending"; echo "status $?")
  expect "$ending: the session got there" '^ready$' "$out"
  reject "$ending: no kill routine at exit" 'killed' "$out"
  reject "$ending: nothing reported" '^%' "$out"
  want=0; [ "$ending" = "exit" ] || want=3
  expect "$ending: the status" "^status $want\$" "$out"
done

# The kill routine itself runs when its widget is destroyed in the session.
out=$(session "${state[@]}" "widget_control, b, /destroy" "print, 'after'" "exit")
expect "destroyed in the session: its kill routine ran" '^killed ' "$out"
expect "destroyed in the session: the session goes on" '^after$' "$out"
finish

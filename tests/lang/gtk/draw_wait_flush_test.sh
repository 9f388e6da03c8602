#!/usr/bin/env bash
# What a program drew reaches the screen before it waits: a draw widget
# painted by the toolkit before its plot, then the program in WIDGET_EVENT;
# a window device window painted before its plot, then the program in WAIT.
# No prompt comes between the plot and the wait (the statements are one
# command file), so only the wait can show the plot.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null; then
  echo "note: xdotool or xwd missing: on-screen tests skipped"
  finish
fi
start_xvfb || finish
x_tools || finish
export G_DEBUG=fatal-warnings

# Each case: its title, the statements that make the window (its picture
# painted empty first), and the wait after the plot.
cases=(
  "flushdraw|b = widget_base(title = 'flushdraw') & d = widget_draw(b, xsize = 200, ysize = 150) & widget_control, b, /realize & widget_control, d, get_value = win & wset, win|ev = widget_event(b)"
  "flushwin|window, 0, xsize = 200, ysize = 150, title = 'flushwin'|wait, 600"
)
for c in "${cases[@]}"; do
  IFS='|' read -r title make wait <<<"$c"
  cat >"$work/$title.pro" <<PRO
$make
for i = 0, 40 do begin & widget_process_events & wait, 0.05 & end
print, 'painted'
plot, sin(findgen(100) / 10)
openw, u, '$work/$title.raw', /get_lun & writeu, u, tvrd(true = 1, /order) & free_lun, u
$wait
PRO
  # Started as a job of this shell (no time limit around it), so that
  # stop_job reaches the session itself; it is stopped below in any case.
  "$KWO" -quiet "$work/$title.pro" >"$work/$title.out" 2>&1 &
  pid=$!
  for _ in $(seq $((300 * KWO_TEST_TIME_SCALE))); do
    [ -s "$work/$title.raw" ] && [ "$(stat -c %s "$work/$title.raw")" = 90000 ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  wid=$(xdotool search --sync --name "^$title\$" | head -n1)
  if [ -z "$wid" ]; then
    fail "$title: no window"
  else
    x_same "$title: the plot is on the screen while the program waits" "$wid" "$work/$title.raw" 200 150 0 0 within
  fi
  stop_job "$pid"
  wait "$pid" 2>/dev/null
  reject "$title: no message" "^% |Gtk-|GLib-" "$(grep -v 'Compiled module' "$work/$title.out")"
done
finish

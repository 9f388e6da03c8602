#!/usr/bin/env bash
# The X server goes away while GTK holds timers of its own on the
# connection: a focused text (its caret blinks), a property sheet's text
# popup, a slider held down by the pointer. Each time the session goes on
# without a display for a few seconds (statements, an event loop with a
# timer event, widget values as model data) and then ends cleanly with its
# usual status.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
if ! command -v xdotool >/dev/null; then echo "note: xdotool missing: on-screen test skipped"; finish; fi
KWO=$(readlink -f "$KWO")
export KWO_LIBRARY
KWO_LIBRARY=$(readlink -f "$(dirname "$KWO")/../lib/libkwo.so")
cd "$(dirname "$0")/fixtures" || finish

# A server and a session of the case's own.
start_case() {
  rm -f "$work/in" "$work/out"
  start_xvfb 1920x1080x24 || finish
  export G_DEBUG=fatal-warnings
  kwo_session
}

# After the server is killed: WIDGET_EVENT polled for a few seconds, a timer
# event waited for, WIDGET_CONTROL and WIDGET_INFO on the model, statements
# for a while, then EXIT.
without_display() {  # CASE BASE WIDGET VALUE SHOWN-OF-V WANT
  local case=$1 base=$2 id=$3
  # Killed outright: the connection breaks while GTK waits in the loop.
  kill -KILL "$xvfb"
  wait "$xvfb" 2>/dev/null
  send "t0 = systime(1) & n = 0L & while systime(1) - t0 lt 3 do begin & ev = widget_event(/nowait) & n = n + 1 & endwhile" \
    "widget_control, $base, event_pro = '', timer = 0.2 & ev = widget_event($base) & print, '$case timer ', tag_names(ev, /structure_name)" \
    "widget_control, $id, set_value = $4 & widget_control, $id, get_value = v" \
    "print, '$case after', widget_info($id, /valid_id), widget_info($base, /realized), n gt 0, 6 * 7, ' ', $5"
  await "^$case timer WIDGET_TIMER\$"
  await "^$case after +1 +1 +1 +42 +$6\$"
  send "t0 = systime(1) & while systime(1) - t0 lt 2 do wait, 0.05" "print, '$case still'"
  await "^$case still\$"
  send "exit"
  session_wait
  same "$?" "0" "$case: the session ends normally"
  reject "$case: no crash" 'Segmentation|Aborted|core dumped|Gdk-ERROR|Fatal IO' "$(cat "$work/out")"
  same "$(grep -c 'display connection was lost' "$work/out")" "1" "$case: the loss is told once"
}

# Runs statements that make a window titled TITLE and sets $wid to it.
show_window() {  # TITLE STATEMENT...
  local title=$1
  shift
  send "$@" "print, 'shown'"
  await '^shown$' || finish
  wid=$(xdotool search --sync --name "^$title\$" | head -n1)
  [ -n "$wid" ] || { fail "no window titled $title; the session printed:"$'\n'"$(cat "$work/out")"; finish; }
}

# ---- A focused WIDGET_TEXT: clicked into and typed in, its caret blinks.
start_case
show_window entry "b = widget_base(title = 'entry', /column) & t = widget_text(b, value = 'typed', /editable, xsize = 20) & widget_control, b, /realize"
xdotool mousemove --sync --window "$wid" 20 10 click 1 type 'x'
asks "widget_control, t, get_value = v & print, 'value ', v[0]" '^value .*x'
without_display text b t "'model'" "v[0]" model

# ---- A property sheet's string cell with its text popup open.
start_case
show_window grid "@propsheet_edit.pro"
row_of MYNOTE
rect s 0 "$row" || finish
mark
click_in 20
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
xdotool mousemove --window "$wid" $((rx + rw - 5)) $((ry + rh / 2)) click 1
popup EditPopup "after a click on the MYNOTE cell's button" || finish
xdotool type 'more'
without_display popup b s p "obj_valid(v)" 1

# ---- A slider held down and dragged by the pointer.
start_case
show_window slide "b = widget_base(title = 'slide', /column) & sl = widget_slider(b, minimum = 0, maximum = 100, value = 50, xsize = 200) & widget_control, b, /realize"
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove --sync --window "$wid" $((WIDTH / 2)) $((HEIGHT / 2)) mousedown 1
for x in 60 70 80; do
  xdotool mousemove --window "$wid" $((WIDTH * x / 100)) $((HEIGHT / 2))
  sleep 0.05  # each step a motion of its own
done
without_display slider b sl 20 v 20
finish

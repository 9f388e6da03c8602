#!/usr/bin/env bash
# The X server goes away while a WIN window and a widget are shown: the
# session goes on without a display (statements run, WIDGET_INFO answers,
# the model keeps its windows), says so once, and stays idle rather than
# polling the dead connection.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
desktop_screen xdotool

kwo_session
send "window, 0, xsize = 120, ysize = 90, title = 'plot'" \
  "b = widget_base(title = 'lost', /column) & t = widget_text(b, value = 'kept') & widget_control, b, /realize" \
  "print, 'shown'"
await '^shown$'
xdotool search --sync --name '^lost$' >/dev/null || fail "no window titled lost"
xdotool search --sync --name '^plot$' >/dev/null || fail "no window titled plot"

kill "$xvfb"
wait "$xvfb" 2>/dev/null
# Drawing and a new widget make the presenter use the connection.
send "plots, [0, 100], [0, 80], /device & erase, 3" \
  "b2 = widget_base(title = 'after') & widget_control, b2, /realize" \
  "widget_control, t, get_value = v & print, 'after: ', v[0], widget_info(b, /valid_id), widget_info(b2, /realized)" \
  "print, 'pixels', total(tvrd() eq 3) eq 120 * 90"
await '^after: kept +1 +1$'
await '^pixels +1$'
same "$(grep -c 'display connection was lost' "$work/out")" "1" "the loss is told once"

# Idle now: CPU time over a couple of seconds stays far below what polling
# a dead socket costs (bounded generously for a busy machine).
cpu() { awk '{print $14 + $15}' "/proc/$kwo/stat"; }
c0=$(cpu)
sleep 2
c1=$(cpu)
ticks=$(getconf CLK_TCK)
idle=$(( (c1 - c0) * 100 / (2 * ticks) ))
[ "$idle" -lt 25 ] || fail "the session used ${idle}% of a CPU while idle after the display went"
send "print, 'still', 1 + 1"
await '^still +2$'
send "exit"
session_wait
same "$?" "0" "session ended normally"
finish

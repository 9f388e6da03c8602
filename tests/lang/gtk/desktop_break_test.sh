#!/usr/bin/env bash
# Ctrl+Break typed into one of our windows while a statement runs stops it
# as an interrupt does; the session then goes on. At the prompt it stops
# nothing.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
desktop_screen xdotool

kwo_session
trap 'stop_job -KILL $kwo; stop_xvfb; rm -rf "$work"' EXIT
send "b = widget_base(title = 'base', xsize = 100, ysize = 60) & widget_control, b, /realize" "print, 'base shown'"
await '^base shown$'
bid=$(xdotool search --sync --name '^base$' | head -n1)
[ -n "$bid" ] || { fail "no window titled base"; finish; }
# At the prompt there is nothing to stop: the next statement runs whole.
xdotool mousemove --window "$bid" 10 10 key ctrl+Break
# The key must be handled at the prompt, before the statement comes: a
# session that took it in while the statement ran would stop it rightly.
# xdotool has the server deliver the key before it exits; the session has
# read it once it sleeps with its CPU time still (bounded).
cpu() { awk '{print $14 + $15}' "/proc/$kwo/stat"; }
still=0 last=$(cpu)
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
  sleep 0.1
  now=$(cpu)
  if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; fi
  last=$now
  [ "$still" -ge 5 ] && break
done
send "for i = 1, 3 do print, 'line', i" "print, 'idle done'"
await '^idle done$'
expect "Ctrl+Break at the prompt stops nothing" 'line +3' "$(cat "$work/out")"
reject "no interrupt at the prompt" 'Interrupted' "$(cat "$work/out")"

# While a statement runs: over a widget base (the only window), then over a
# WIN window.
breaks() {  # window id
  local before
  before=$(grep -c 'Interrupted at:' "$work/out")
  send "print, 'running $1' & n = 0L & while 1 do n = n + 1"
  await "^running $1\$"
  # Typed (through XTEST, with the pointer over the window, which has the
  # focus without a window manager) until the stop shows, bounded: a key
  # typed while the line was still being read is no stop.
  for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
    [ "$(grep -c 'Interrupted at:' "$work/out")" -gt "$before" ] && break
    xdotool mousemove --window "$1" 10 10 key ctrl+Break
    sleep 0.2
  done
  [ "$(grep -c 'Interrupted at:' "$work/out")" -gt "$before" ] || fail "Ctrl+Break does not interrupt over window $1"
  send "print, 'after $1', n gt 0"
  await "^after $1 +1\$"
}
breaks "$bid"
send "window, 0, xsize = 100, ysize = 80, title = 'plot'" "print, 'shown'"
await '^shown$'
wid=$(xdotool search --sync --name '^plot$' | head -n1)
[ -n "$wid" ] || { fail "no window titled plot"; finish; }
breaks "$wid"
send "exit"
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do kill -0 "$kwo" 2>/dev/null || break; sleep 0.1; done
kill -0 "$kwo" 2>/dev/null && fail "the session did not end"
finish

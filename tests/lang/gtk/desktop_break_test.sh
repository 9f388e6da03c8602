#!/usr/bin/env bash
# Ctrl+Break typed into one of our windows while a statement runs stops it
# as an interrupt does; the session then goes on. At the prompt it stops
# nothing.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
desktop_screen xdotool

kwo_session
trap 'kill -KILL $kwo 2>/dev/null; kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
send "window, 0, xsize = 100, ysize = 80, title = 'plot'" "print, 'shown'"
await '^shown$'
wid=$(xdotool search --sync --name '^plot$' | head -n1)
[ -n "$wid" ] || { fail "no window titled plot"; finish; }
# At the prompt there is nothing to stop: the next statement runs whole.
xdotool mousemove --window "$wid" 10 10 key ctrl+Break
send "for i = 1, 3 do print, 'line', i" "print, 'idle done'"
await '^idle done$'
expect "Ctrl+Break at the prompt stops nothing" 'line +3' "$(cat "$work/out")"
reject "no interrupt at the prompt" 'Interrupted' "$(cat "$work/out")"

send "print, 'running' & n = 0L & while 1 do n = n + 1"
await '^running$'
# Typed (through XTEST, with the pointer over the window, which has the
# focus without a window manager) until the stop shows, bounded: a key
# typed while the line was still being read is no stop.
for _ in $(seq 50); do
  grep -q 'Interrupted at:' "$work/out" && break
  xdotool mousemove --window "$wid" 10 10 key ctrl+Break
  sleep 0.2
done
expect "Ctrl+Break interrupts" 'Interrupted at:' "$(cat "$work/out")"
send "print, 'after', n gt 0"
await '^after +1$'
send "exit"
for _ in $(seq 100); do kill -0 "$kwo" 2>/dev/null || break; sleep 0.1; done
kill -0 "$kwo" 2>/dev/null && fail "the session did not end"
finish

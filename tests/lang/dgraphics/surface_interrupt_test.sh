#!/usr/bin/env bash
# SIGINT while SURFACE or SHADE_SURF draws a large random grid: the drawing
# stops after the current row (one SHADE_SURF call into the Z buffer would
# run for about a minute), "Interrupted at:" is reported, and the session
# goes on and draws again.
. "$(dirname "$0")/../lib/testlib.sh"

# Runs the statements from a pipe, sends SIGINT once "running" has been
# printed (again until the stop shows) and waits for the session; bounded.
interrupt_session() {
  local out=$1
  shift
  printf '%s\n' "$@" | "$KWO" -quiet >"$out" 2>&1 &
  local pid=$! n=0
  until grep -q '^running$' "$out" 2>/dev/null; do
    sleep 0.05
    n=$((n + 1))
    if [ $n -gt 1200 ] || ! kill -0 $pid 2>/dev/null; then
      fail "session never reached its drawing"
      kill -KILL $pid 2>/dev/null
      return
    fi
  done
  sleep 0.3
  n=0
  while kill -0 $pid 2>/dev/null; do
    if [ $((n % 40)) -eq 0 ] && ! grep -q 'Interrupted at:' "$out"; then
      kill -INT $pid 2>/dev/null
    fi
    sleep 0.05
    n=$((n + 1))
    if [ $n -gt 600 ]; then
      fail "session did not stop after SIGINT"
      kill -KILL $pid
      break
    fi
  done
  wait $pid 2>/dev/null
}

setup=("set_plot, 'z'" 'device, set_resolution = [800, 600]' 'z = randomu(1, 2000, 2000)')
for draw in 'shade_surf, z' 'for i = 0, 100000 do surface, z'; do
  interrupt_session "$work/out" "${setup[@]}" 'print, "running"' "$draw" 'print, "next"' \
    'erase & surface, findgen(4, 4) & print, "again", total(tvrd() gt 0) gt 0' 'exit'
  expect "$draw: stopped" 'Interrupted at: \$MAIN\$' "$(cat "$work/out")"
  expect "$draw: session goes on" '^next$' "$(cat "$work/out")"
  expect "$draw: draws again" '^again +1$' "$(cat "$work/out")"
  reject "$draw: no internal error" 'Internal error' "$(cat "$work/out")"
done
finish

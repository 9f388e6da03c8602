#!/usr/bin/env bash
# SIGINT while SURFACE or SHADE_SURF draws a large random grid: the drawing
# stops after the current row (one SHADE_SURF call into the Z buffer would
# run for about a minute), "Interrupted at:" is reported, and the session
# goes on and draws again.
. "$(dirname "$0")/../lib/testlib.sh"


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

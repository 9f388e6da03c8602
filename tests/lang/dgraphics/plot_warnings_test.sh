#!/usr/bin/env bash
# Warnings of the plot routines that print and go on: an unknown TICKUNITS
# name, LOG on a date axis, an infinite range, PSYM 9 in !P for PLOTS.
. "$(dirname "$0")/../lib/testlib.sh"

out=$(session "set_plot, 'z'" "plot, findgen(11), xtickunits = 'fortnights', xtick_get = xt" \
  "print, 'XT=', strjoin(strtrim(fix(xt), 2), ' ')" exit)
expect "unknown TICKUNITS" '^% PLOT: Illegal keyword value for \[XYZ\]TICKUNITS\.$' "$out"
expect "goes on as numeric" '^XT=0 2 4 6 8 10$' "$out"
# The same text for every axis and routine.
for stmt in "plot, findgen(11), ytickunits = 'hrs'" "axis, 0, 0, /yaxis, ytickunits = 'hrs'" \
  "contour, findgen(5, 5), ztickunits = 'hrs'" "surface, findgen(5, 5), ztickunits = 'hrs'"; do
  out=$(session "set_plot, 'z'" "$stmt" exit)
  expect "$stmt" 'Illegal keyword value for \[XYZ\]TICKUNITS\.$' "$out"
done

out=$(session "set_plot, 'z'" "plot, 2451545d + findgen(100), findgen(100), xtickunits = 'months', /xlog" \
  "print, 'TYPE=', !x.type" exit)
expect "LOG ignored on a date axis" 'LOG setting ignored for Date/Time TICKUNITS\.' "$out"
expect "date axis plots linearly" '^TYPE= +0$' "$out"

out=$(session "set_plot, 'z'" "plot, [1, 2], [1, 2], yrange = [0, !values.d_infinity], ytick_get = yt" \
  "print, 'YT=', n_elements(yt)" exit)
expect "infinite range" 'Warning: Infinite plot range\.' "$out"

out=$(session "set_plot, 'z'" "!p.psym = 9" "plots, [0, 1], [0, 1], /normal" "print, 'DONE'" exit)
expect "PLOTS with !P.PSYM 9" 'PSYM \(plotting symbol\) out of range' "$out"
expect "PLOTS goes on" '^DONE$' "$out"
finish

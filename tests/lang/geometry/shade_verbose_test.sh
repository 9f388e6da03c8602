#!/usr/bin/env bash
# SHADE_VOLUME with VERBOSE reports the counts (silent under !QUIET).
. "$(dirname "$0")/../lib/testlib.sh"
out=$(session 'v = fltarr(2, 2, 2) & v[1, 1, 1] = 1' 'shade_volume, v, 0.5, a, b, /verbose' \
  'shade_volume, v, 5, a, b, /verbose' '!quiet = 1' 'shade_volume, v, 0.5, a, b, /verbose' 'print, "done"' 'exit')
expect "counts" '^% SHADE_VOLUME: 1 Polygons, 3 Vertices$' "$out"
expect "nothing made" '^% SHADE_VOLUME: 0 Polygons, 0 Vertices$' "$out"
same "$(grep -c 'Polygons' <<<"$out")" 2 "silent under !QUIET"
finish

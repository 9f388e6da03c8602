#!/usr/bin/env bash
# PARTICLE_TRACE with fourth order and a negative TOLERANCE: the fifth-root
# notice goes through the terminal output and the line ends at its seed.
. "$(dirname "$0")/../lib/testlib.sh"
out=$(session 'n = 21 & g = fltarr(2, n, n)' \
  'for j = 0, n - 1 do for i = 0, n - 1 do g[*, i, j] = [-(j - 10), i - 10]' \
  'particle_trace, g, [12, 10], v, c, integration = 1, tolerance = -1' \
  'print, n_elements(v), c' 'exit')
same "$(grep -c '^NEGATIVE ARG for FIFTH_ROOT$' <<<"$out")" 1 "one notice"
expect "one vertex, no line" '^ +2 +-1$' "$out"
finish

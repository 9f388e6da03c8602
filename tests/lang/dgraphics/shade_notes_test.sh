#!/usr/bin/env bash
# Messages that are notes and let the routine go on: a degenerate polygon in
# POLYSHADE (once per call, then drawn with the offset shade without REJECT)
# and a !P.T that feeds data z into device x in SURFACE (the mesh is still
# drawn).
. "$(dirname "$0")/../lib/testlib.sh"
out=$(session "set_plot, 'null'" \
  'v = [[0, 0, 0], [1, 0, 0], [2, 0, 0], [0, 1, 0.], [0, 2, 0.], [0, 3, 0.]]' \
  'set_shading, reject = 0' \
  'img = polyshade(v, [3, 0, 1, 2, 3, 3, 4, 5], /device, xsize = 4, ysize = 4)' \
  'print, "IMG", max(img)' \
  "set_plot, 'z'" 'device, set_resolution = [200, 150]' \
  't = dblarr(4, 4) & t[[0, 5, 10, 15]] = 1 & t[2, 0] = 0.5 & !p.t = t' \
  'surface, findgen(5, 5), /t3d, xstyle = 4, ystyle = 4, zstyle = 4' 'print, "MESH", total(tvrd() gt 0) gt 0' \
  'erase & surface, findgen(5, 5), xstyle = 4, ystyle = 4, zstyle = 4' 'print, "DEFAULT VIEW"' exit)
expect "degenerate note" '^% POLYSHADE: Polygon 0 is degenerate, more may exist\.$' "$out"
same "$(grep -c 'degenerate' <<<"$out")" 1 "one note per call"
expect "offset shade" '^IMG +50$' "$out"
expect "perspective note" '^% SURFACE: Illegal 3D transformation\.$' "$out"
same "$(grep -c 'Illegal 3D' <<<"$out")" 1 "no note with the default view"
expect "mesh still drawn" '^MESH +1$' "$out"
finish

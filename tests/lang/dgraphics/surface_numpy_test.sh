#!/usr/bin/env bash
# The default 3-D view of SURFACE from AX and AZ (stored into !P.T by SAVE)
# against the rotation and fitting NumPy computes from the plot region; the
# transform is not stored without SAVE, and !P.T is used as given with T3D.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
stmts=("set_plot, 'z'" 'device, set_resolution = [320, 240]' 'z = findgen(6, 5)')
for a in "30 30" "0 0" "45 -60" "90 10" "-20 135" "60 200"; do
  set -- $a
  stmts+=("surface, z, ax = $1, az = $2, /save, /nodata"
    "print, format = '(a, 24(1x, e24.16))', 'CASE', [$1, $2, !x.region, !y.region, !z.region, reform(!p.t, 16)]")
done
stmts+=("!p.position = [0.1, 0.2, 0.6, 0.9] & surface, z, ax = 25, az = 40, /save, /nodata"
  "print, format = '(a, 24(1x, e24.16))', 'CASE', [25, 40, !x.region, !y.region, !z.region, reform(!p.t, 16)]"
  "!p.position = 0 & t = !p.t & surface, z, ax = 10, az = 10, /nodata"
  "print, 'KEPT', array_equal(t, !p.t)"
  "surface, z, /t3d, /nodata & print, 'T3D', array_equal(t, !p.t)")
out=$(session "${stmts[@]}" exit)
reject "no error" "^%" "$out"
res=$(/usr/bin/python3 -W ignore "$here/fixtures/check_surface_t.py" <<<"$out")
reject "transforms agree" "BAD" "$res"
expect "every case checked" "^CHECKED 7$" "$res"
expect "no SAVE keeps !P.T" "^KEPT +1$" "$out"
expect "T3D keeps !P.T" "^T3D +1$" "$out"
finish

#!/usr/bin/env bash
# ISOCONTOUR /FILL bands on a grid cover NumPy's level masks of the
# triangulated surface (rasterised with PIL, away from the band boundaries);
# irregular data through GEOMX, GEOMY and POLYGONS give the crossings of the
# triangle edges that NumPy enumerates, joined within triangles.
. "$(dirname "$0")/../../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
py=/usr/bin/python3
chk="$here/contour_iso_fill_check.py"
dump() { for n in v c oi lv; do printf '%s\n' "openw, u, '$1.$n', /get_lun & writeu, u, $n & free_lun, u"; done; }

read -r nx ny levels < <($py "$chk" write fill) || fail "fill: reference"
out=$(session \
  "z = dblarr($nx, $ny) & openr, u, 'fill.z', /get_lun & readu, u, z & free_lun, u" \
  "isocontour, z, v, c, c_value=[$levels], /fill, outconn_indices=oi, level_values=lv" \
  "print, 'sizes ', size(oi, /n_elements), size(lv, /n_elements)" \
  "$(dump fill)")
expect "fill: four bands of five levels" "^sizes +8 +5" "$out"
reject "fill: no error" "^% " "$out"
res=$($py "$chk" check fill 2>&1) || fail "fill: $res"

read -r n nc levels < <($py "$chk" write mesh) || fail "mesh: reference"
out=$(session \
  "x = dblarr($n) & y = dblarr($n) & z = dblarr($n) & p = lonarr($nc)" \
  "openr, u, 'mesh.x', /get_lun & readu, u, x & free_lun, u & openr, u, 'mesh.y', /get_lun & readu, u, y & free_lun, u" \
  "openr, u, 'mesh.z', /get_lun & readu, u, z & free_lun, u & openr, u, 'mesh.p', /get_lun & readu, u, p & free_lun, u" \
  "isocontour, z, v, c, c_value=[$levels], geomx=x, geomy=y, polygons=p, outconn_indices=oi, level_values=lv" \
  "$(dump mesh)")
reject "mesh: no error" "^% " "$out"
res=$($py "$chk" check mesh 2>&1) || fail "mesh: $res"
finish

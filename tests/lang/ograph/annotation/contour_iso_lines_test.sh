#!/usr/bin/env bash
# ISOCONTOUR lines on grids (a peak, a saddle, a ramp, NaN cells, uneven
# spacing through GEOMX/GEOMY): grid-edge crossings equal scikit-image's and
# contourpy's for the same levels, higher values lie on the left, closed and
# open lines end where they should, AUXDATA_OUT is interpolated linearly.
. "$(dirname "$0")/../../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
py=/usr/bin/python3

for name in peak saddle ramp nan uneven; do
  read -r nx ny levels geom < <($py "$here/contour_iso_check.py" write $name) || { fail "$name: reference"; continue; }
  g=""
  [ "$geom" = 1 ] && g=", geomx=gx, geomy=gy"
  out=$(session \
    "z = dblarr($nx, $ny) & aux = fltarr(2, $nx, $ny) & gx = dblarr($nx) & gy = dblarr($ny)" \
    "openr, u, '$name.z', /get_lun & readu, u, z & free_lun, u" \
    "openr, u, '$name.aux', /get_lun & readu, u, aux & free_lun, u" \
    "if $geom then begin & openr, u, '$name.gx', /get_lun & readu, u, gx & free_lun, u & openr, u, '$name.gy', /get_lun & readu, u, gy & free_lun, u & endif" \
    "isocontour, z, v, c, c_value=[$levels]$g, outconn_indices=oi, level_values=lv, auxdata_in=aux, auxdata_out=ao" \
    "print, 'types ', size(v, /type), size(c, /type), size(ao, /dimensions)" \
    "openw, u, '$name.v', /get_lun & writeu, u, v & free_lun, u" \
    "openw, u, '$name.c', /get_lun & writeu, u, c & free_lun, u" \
    "openw, u, '$name.oi', /get_lun & writeu, u, oi & free_lun, u" \
    "openw, u, '$name.lv', /get_lun & writeu, u, lv & free_lun, u" \
    "openw, u, '$name.ao', /get_lun & writeu, u, ao & free_lun, u")
  expect "$name: DOUBLE vertices, LONG list, [2, V] aux" "^types +5 +3 +2 +[0-9]+" "$out"
  reject "$name: no error" "^% " "$out"
  res=$($py "$here/contour_iso_check.py" check $name 2>&1) || fail "$name: $res"
done
finish

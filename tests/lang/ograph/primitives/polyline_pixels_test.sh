#!/usr/bin/env bash
# KWOgrPolyline drawn into a buffer whose view maps world units to pixels:
# the lit pixels of horizontal, diagonal and steep lines against the ideal
# line of their end points (computed with NumPy), THICK 1 and 3, the 8-on
# 8-off stipple of LINESTYLE, flat and Gouraud vertex colours, part colours
# and POLYLINES ended by -1, and hidden parts.
. "$(dirname "$0")/../../lib/testlib.sh"
check="$(cd "$(dirname "$0")" && pwd)/polyline_lines_check.py"
cd "$work"

W=64 H=48
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W, $H]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, $W, $H], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
# draw NAME 'OBJ_NEW(...)': the polyline alone in the scene, its picture in NAME.raw
draws=()
draw() { draws+=("p = $2 & m->Add, p & b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, '$1.raw' & writeu, u, img & free_lun, u & m->Remove, p & obj_destroy, p"); }

# name|end points|thick|linestyle|expected colour|pattern
lines=(
  "horizontal|2.5,10.5,60.5,10.5|1|0|255,0,0|"
  "diagonal|3.5,4.5,60.5,30.5|1|0|255,0,0|"
  "steep|40.5,2.5,30.5,45.5|1|0|255,0,0|"
  "thick3|2.5,20.5,60.5,20.5|3|0|255,0,0|"
  "thick3diag|4.5,6.5,58.5,40.5|3|0|255,0,0|"
  "stipple|0.5,30.5,63.5,30.5|1|[1, '00FF'x]|255,0,0|0x00FF"
  "stipple2|0.5,12.5,63.5,30.5|1|[1, 'F0F0'x]|255,0,0|0xF0F0"
)
for c in "${lines[@]}"; do
  IFS='|' read -r name pts thick style rgb pattern <<<"$c"
  IFS=',' read -r x0 y0 x1 y1 <<<"$pts"
  draw "$name" "OBJ_NEW('KWOgrPolyline', [$x0, $x1], [$y0, $y1], COLOR=[$rgb], THICK=$thick, LINESTYLE=$style)"
done
# LINESTYLE 6 draws no line at all.
draw invisible "OBJ_NEW('KWOgrPolyline', [2.5, 60.5], [10.5, 10.5], COLOR=[255, 0, 0], LINESTYLE=6)"
# Vertex colours: flat takes each segment's last vertex, Gouraud runs between.
draw flat "OBJ_NEW('KWOgrPolyline', [2.5, 30.5, 60.5], [10.5, 10.5, 10.5], VERT_COLORS=[[255, 0, 0], [0, 255, 0], [0, 0, 255]])"
draw gouraud "OBJ_NEW('KWOgrPolyline', [2.5, 60.5], [10.5, 10.5], VERT_COLORS=[[255, 0, 0], [0, 0, 255]], SHADING=1)"
# POLYLINES with part colours: the list ends at -1; PART_HIDE hides the second.
strips="[[2.5, 5.5], [60.5, 5.5], [2.5, 15.5], [60.5, 15.5], [2.5, 25.5], [60.5, 25.5]]"
draw parts "OBJ_NEW('KWOgrPolyline', $strips, POLYLINES=[2, 0, 1, 2, 2, 3, -1, 2, 4, 5], PART_COLORS=[[255, 0, 0], [0, 255, 0], [0, 0, 255]])"
draw hidden "OBJ_NEW('KWOgrPolyline', $strips, POLYLINES=[2, 0, 1, 2, 2, 3, 2, 4, 5], COLOR=[255, 255, 0], PART_HIDE=[0, 1, 0])"
draw double "OBJ_NEW('KWOgrPolyline', [3.5d, 60.5], [4.5, 30.5], COLOR=[255, 0, 0])"

# Drawn, then the data it shares changed by a polygon: the next draw takes
# the new vertices (the old cache pointed into the array that was replaced).
draws+=("g = OBJ_NEW('KWOgrPolygon', [2.5, 60.5, 30], [10.5, 10.5, 40]) & p = OBJ_NEW('KWOgrPolyline', SHARE_DATA=g, COLOR=[255, 0, 0]) & m->Add, p & b->Draw, v & g->SetProperty, DATA=[[3.5, 4.5], [60.5, 30.5], [60.5, 30.5]] & b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, 'shared.raw' & writeu, u, img & free_lun, u & m->Remove, p & obj_destroy, [p, g]")

out=$(session "$scene" "${draws[@]}" "print, 'drawn'")
expect "drawn" "^drawn$" "$out"
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"

for c in "${lines[@]}"; do
  IFS='|' read -r name pts thick style rgb pattern <<<"$c"
  res=$(/usr/bin/python3 "$check" line "$name.raw" $W $H "$pts" "$thick" "$rgb" $pattern) || fail "$name: $res"
done
res=$(/usr/bin/python3 "$check" line shared.raw $W $H 3.5,4.5,60.5,30.5 1 255,0,0) || fail "shared data changed: $res"
res=$(/usr/bin/python3 "$check" line double.raw $W $H 3.5,4.5,60.5,30.5 1 255,0,0) || fail "double: $res"
/usr/bin/python3 - invisible.raw $W $H <<'PY' || fail "LINESTYLE 6 drew"
import sys, numpy as np
sys.exit(1 if np.fromfile(sys.argv[1], dtype=np.uint8).any() else 0)
PY
# (picture, x, y, colour)
pixels=(
  "flat 10 10 0,255,0" "flat 29 10 0,255,0" "flat 31 10 0,0,255" "flat 59 10 0,0,255"
  "parts 30 5 255,0,0" "parts 30 15 0,255,0" "parts 30 25 0,0,0"
  "hidden 30 5 255,255,0" "hidden 30 15 0,0,0" "hidden 30 25 255,255,0"
)
for p in "${pixels[@]}"; do
  read -r name x y rgb <<<"$p"
  res=$(/usr/bin/python3 "$check" pixel "$name.raw" $W $H "$x,$y" "$rgb") || fail "$name: $res"
done
res=$(/usr/bin/python3 "$check" gouraud gouraud.raw $W $H 2.5,10.5,60.5 255,0,0 0,0,255 3) || fail "gouraud: $res"
finish

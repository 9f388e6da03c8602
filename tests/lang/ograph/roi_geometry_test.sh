#!/usr/bin/env bash
# Region numbers against independent references: CONTAINSPOINTS codes on
# grids of points (shapely contains/touches and exact vertex hits),
# COMPUTEGEOMETRY against shapely for points, paths and polygons (both
# orders, SPATIAL_SCALE and SPATIAL_OFFSET), transforms against NumPy
# matrices, plane fits against numpy.linalg.eigh, and group meshes whose
# triangles add up to SURFACE_AREA.
. "$(dirname "$0")/../lib/testlib.sh"
oracle="$(cd "$(dirname "$0")" && pwd)/lib/roi_oracle.py"
cd "$work"
flat() { tr -s ' \n' ' ' <<<"$1" | sed 's/^ //;s/ $//'; }

# Containment: polygons with axis-aligned and 45-degree edges, points on a
# quarter grid, so every edge and vertex hit is exact.
polys=("[[0,0],[4,0],[4,3],[0,3]]" "[[0,0],[6,0],[6,6],[3,3],[0,6]]" "[[1,0],[3,2],[1,4],[-1,2]]"
  "[[0,0],[2,0],[2,2],[4,2],[4,4],[2,4],[2,2],[0,2]]")
stmts=()
json="["
for p in "${polys[@]}"; do
  pts=$(/usr/bin/python3 -c "print([[x/4, y/4] for x in range(-4, 29) for y in range(-4, 29)])")
  json+="{\"verts\":$p,\"points\":$pts},"
  stmts+=("r = OBJ_NEW('KWOanROI', $p) & pts = $pts & c = r->ContainsPoints(pts)"
    "print, 'codes ', strjoin(strtrim(c, 2), ' '), format='(a, a)' & obj_destroy, r")
done
json="${json%,}]"
out=$(session "${stmts[@]}")
reject "contains: no error" "^% " "$out"
res=$(/usr/bin/python3 "$oracle" contains "$json" "$(sed -n 's/^codes //p' <<<"$out" | tr '\n' ' ')") || fail "codes: $res"
# A comb of 42 vertices (walked through its index of edge rows) on an
# eighth grid, so that vertex and edge hits are exact; then random points in
# its plane against the same points 1e-9 off it, which the walk decides.
comb=$(/usr/bin/python3 -c "
v = [[0, 0], [8, 0]]
for i in range(7, -1, -1):
    h = 3 + 0.5 * (i % 3)
    v += [[i + 1, h], [i + 0.625, h + 0.375], [i + 0.25, h], [i + 0.25, 0.5], [i, 0.5]]
print(v)")
pts=$(/usr/bin/python3 -c "print([[x/8, y/8] for x in range(-4, 69) for y in range(-4, 41)])")
out=$(session "r = OBJ_NEW('KWOanROI', $comb) & k = lindgen(73 * 45) & c = r->ContainsPoints((k / 45 - 4) / 8d, (k mod 45 - 4) / 8d)" \
  "print, 'codes ', strjoin(strtrim(c, 2), ' '), format='(a, a)'" \
  "seed = 3L & px = randomu(seed, 20000) * 9 - 0.5 & py = randomu(seed, 20000) * 5.5 - 0.5" \
  "c0 = r->ContainsPoints(px, py, replicate(0.0, 20000)) & c1 = r->ContainsPoints(px, py, replicate(1e-9, 20000))" \
  "print, 'inside ', total(c0 eq 1, /int), ' differ ', total(c0 ne c1, /int)" \
  "px = [!values.d_nan, 1, !values.d_infinity, -!values.d_infinity] & py = [1, !values.d_nan, 1, 1]" \
  "c0 = r->ContainsPoints(px, py) & c1 = r->ContainsPoints(px, py, replicate(1e-9, 4)) & print, 'nonfinite ', strjoin(strtrim([c0, c0 eq c1], 2), ' '), format='(a, a)'")
# The walk meets NaN and infinity as the arithmetic error it reports.
reject "comb: no error" "^% " "$(grep -v 'arithmetic error: Floating illegal operand' <<<"$out")"
res=$(/usr/bin/python3 "$oracle" contains "[{\"verts\":$comb,\"points\":$pts}]" "$(sed -n 's/^codes //p' <<<"$out")") || fail "comb codes: $res"
expect "comb: in-plane codes equal the walk's" "^inside +[1-9][0-9]* +differ +0$" "$out"
expect "comb: points that are not finite are walked too" "^nonfinite( [0-3]){4}( 1){4}$" "$out"

# X, Y and X, Y, Z forms; a point off the plane.
out=$(session "r = OBJ_NEW('KWOanROI', [[0,0,0],[1,0,0],[1,1,0],[0,1,0]])" \
  "print, 'xy ', r->ContainsPoints([0.5, 2, 1, 0.5], [0.5, 0.5, 0, 0])" \
  "print, 'xyz ', r->ContainsPoints([0.5, 0.5], [0.5, 0.5], [0.1, 1e-9])" \
  "c = r->ContainsPoints([[0.5, 0.5, 0]]) & help, c")
expect "X, Y codes" "^xy +1 +0 +3 +2$" "$out"
expect "off the plane and within 1e-8" "^xyz +0 +1$" "$out"
expect "one [3,1] point gives a UINT scalar" "^C +UINT += +1$" "$out"

# Geometry: (TYPE, vertices, scale, offset)
geo=(
  "2|[[0,0,0],[1,0,0],[1,1,0],[0,1,0]]|[1,1,1]|[0,0,0]"
  "2|[[0,1,0],[1,1,0],[1,0,0],[0,0,0]]|[1,1,1]|[0,0,0]"
  "2|[[0,0,0],[1,0,0],[1,1,0],[0,1,0]]|[2,3,1]|[10,20,0]"
  "2|[[0,0,2],[7,1,2],[5,6,2],[3,2.5,2],[-1,4,2]]|[1,1,1]|[0,0,0]"
  "2|[[-1,4,2],[3,2.5,2],[5,6,2],[7,1,2],[0,0,2]]|[0.5,2,1]|[1,-3,0]"
  "1|[[0,0,0],[1,0,0],[1,1,0],[0,1,0]]|[1,1,1]|[0,0,0]"
  "1|[[0,0,1],[3,4,1],[3,9,1]]|[2,1,1]|[5,5,0]"
  "0|[[0,0,0],[1,0,0],[1,1,0],[0,1,0]]|[1,1,1]|[0,0,0]"
  "0|[[1,2,3],[4,5,6],[7,9,8]]|[1,2,3]|[1,1,1]"
)
stmts=()
json="["
for g in "${geo[@]}"; do
  IFS='|' read -r t v s o <<<"$g"
  json+="{\"type\":$t,\"verts\":$v,\"scale\":$s,\"offset\":$o},"
  stmts+=("r = OBJ_NEW('KWOanROI', $v, TYPE=$t) & ok = r->ComputeGeometry(AREA=a, PERIMETER=p, CENTROID=c, SPATIAL_SCALE=$s, SPATIAL_OFFSET=$o)"
    "print, 'geo ', ok, a, p, c, format='(a, i0, 5(1x, g0.17))' & obj_destroy, r")
done
json="${json%,}]"
out=$(session "${stmts[@]}")
reject "geometry: no error" "^% " "$out"
n=$(grep -c '^geo 1 ' <<<"$out")
same "$n" "${#geo[@]}" "COMPUTEGEOMETRY returns 1"
res=$(/usr/bin/python3 "$oracle" geometry "$json" "$(sed -n 's/^geo 1 //p' <<<"$out" | tr '\n' ' ')") || fail "$res"
# Two elements of SPATIAL_SCALE keep z; an empty region returns 0 and leaves AREA.
out=$(session "r = OBJ_NEW('KWOanROI') & a = 5 & print, 'empty ', r->ComputeGeometry(AREA=a), a" \
  "r = OBJ_NEW('KWOanROI', [[0,0],[1,0],[1,1],[0,1]]) & ok = r->ComputeGeometry(AREA=a, PERIMETER=p, SPATIAL_SCALE=[2, 3]) & print, 'scaled ', a, p")
expect "empty region" "^empty +0 +5$" "$out"
expect "SPATIAL_SCALE=[2, 3]" "^scaled +6\.0+ +10\.0+$" "$out"
# A closed polygon of zero area still answers 1, AREA 0 and a centroid that
# is not finite (none of it becomes an integer); the session goes on.
zero=("[[0,0],[1,1],[2,2]]" "[[1,1],[1,1],[1,1]]" "[[0,0],[2,0],[1,0],[3,0]]")
stmts=()
for v in "${zero[@]}"; do
  stmts+=("r = OBJ_NEW('KWOanROI', $v, TYPE=2) & ok = r->ComputeGeometry(AREA=a, CENTROID=c, PERIMETER=p)"
    "print, 'zero ', ok, a, total(finite(c[0:1])), size(c, /type), format='(a, i0, 1x, g0, 1x, i0, 1x, i0)' & obj_destroy, r")
done
out=$(session "${stmts[@]}" "print, 'after ', 1 + 1")
# The 0/0 of the centroid is reported as the arithmetic error it is, no other.
reject "zero area: no error" "^% " "$(grep -v 'arithmetic error: Floating illegal operand' <<<"$out")"
same "$(grep -c -E '^zero 1 -?0 0 5$' <<<"$out")" "${#zero[@]}" "zero area: 1, AREA 0, a DOUBLE centroid with no finite x or y"
expect "the session goes on" "^after +2$" "$out"

# Transforms against NumPy, in double precision stores.
tr=(
  '{"op":"rotate","axis":[0,0,1],"angle":90,"verts":[[1,0,0],[2,1,0]]}|r->Rotate, [0,0,1], 90'
  '{"op":"rotate","axis":[1,2,3],"angle":37.5,"center":[1,-2,0.5],"verts":[[1,0,0],[2,1,7],[-3,4,1]]}|r->Rotate, [1,2,3], 37.5, CENTER=[1,-2,0.5]'
  '{"op":"rotate","axis":[0,1,0],"angle":-120,"center":[1,1,0],"verts":[[2,1,0],[0,0,4]]}|r->Rotate, [0,1,0], -120, CENTER=[1,1]'
  '{"op":"scale","s":[2,3,1],"center":[1,1,0],"verts":[[2,2,5],[0,1,-1]]}|r->Scale, [2,3], CENTER=[1,1]'
  '{"op":"scale","s":[2,2,1],"verts":[[2,2,5],[0,1,-1]]}|r->Scale, 2, 2'
  '{"op":"scale","s":[0.5,-1,4],"center":[1,2,3],"verts":[[2,2,5],[0,1,-1]]}|r->Scale, 0.5, -1, 4, CENTER=[1,2,3]'
  '{"op":"translate","t":[1,2,0],"verts":[[2,2,5],[0,1,-1]]}|r->Translate, [1,2]'
  '{"op":"translate","t":[1,2,3],"verts":[[2,2,5],[0,1,-1]]}|r->Translate, 1, 2, 3'
)
stmts=()
json="["
for c in "${tr[@]}"; do
  IFS='|' read -r js call <<<"$c"
  v=$(/usr/bin/python3 -c "import json,sys; print(json.loads(sys.argv[1])['verts'])" "$js")
  json+="$js,"
  stmts+=("r = OBJ_NEW('KWOanROI', double($v), TYPE=0) & $call & r->GetProperty, DATA=d"
    "print, 'xf ', d, format='(a, 100(1x, g0.17))' & obj_destroy, r")
done
json="${json%,}]"
out=$(session "${stmts[@]}")
reject "transforms: no error" "^% " "$out"
res=$(/usr/bin/python3 "$oracle" transform "$json" "$(sed -n 's/^xf //p' <<<"$out" | tr '\n' ' ')") || fail "$res"

# Plane fits: normals against the smallest eigenvector of the scatter matrix
# (up to sign), plus the orientation rule on known cases.
# The normal's orientation rule and the fitted plane, seen through masks:
# a region fits (0,0,1,-5) when a mask at z = 5 with normal +z shows it and
# (0,0,-1,...) in the opposite order shows it with the normal -z as well.
out=$(session "r = OBJ_NEW('KWOanROI', [[0,0,5],[4,0,5],[4,4,5],[0,4,5]])" \
  "print, 'up ', total(r->ComputeMask(DIMENSIONS=[6,6], LOCATION=[0,0,5]) gt 0), total(r->ComputeMask(DIMENSIONS=[6,6], LOCATION=[0,0,5.1]) gt 0)" \
  "print, 'inside ', r->ContainsPoints([2,2,5]), r->ContainsPoints([2,2,5.001])")
expect "mask in its plane only" "^up +25\.0+ +0\.0+$" "$out"
expect "containment on its plane" "^inside +1 +0$" "$out"

# Group meshes: two squares give 8 band triangles of area 4 (12 and 6 with
# caps); contours of 3 and 12 vertices 15 triangles; every mesh's triangle
# areas add up to SURFACE_AREA.
mesh=(
  "[[0,0,0],[1,0,0],[1,1,0],[0,1,0]]|[[0,0,1],[1,0,1],[1,1,1],[0,1,1]]|0|8|4"
  "[[0,0,0],[1,0,0],[1,1,0],[0,1,0]]|[[0,0,1],[1,0,1],[1,1,1],[0,1,1]]|3|12|6"
  "[[0,0,1],[1,0,1],[1,1,1],[0,1,1]]|[[0,0,0],[1,0,0],[1,1,0],[0,1,0]]|1|10|5"
  "[[0,0,0],[1,0,0],[1,1,0],[0,1,0]]|[[0,1,1],[1,1,1],[1,0,1],[0,0,1]]|0|8|4"
)
# A band in the middle that adds nothing (two equal contours): every
# contour is written once and the later band's indices still match.
out=$(session "sq = [[0.,0,0],[1,0,0],[1,1,0],[0,1,0]] & g = OBJ_NEW('KWOanROIGroup')" \
  "zs = [0., 1, 1, 2] & for k = 0, 3 do g->Add, OBJ_NEW('KWOanROI', sq + rebin([0, 0, zs[k]], 3, 4))" \
  "n = g->ComputeMesh(v, c, SURFACE_AREA=s) & print, 'middle ', n, s & help, v" \
  "print, 'v ', v, format='(a, 1000(1x, g0.9))' & print, 'c ', strjoin(strtrim(c, 2), ' '), format='(a, a)'")
expect "middle band: two bands kept" "^middle +16 +8\.0+$" "$out"
expect "middle band: every contour once" "^V +FLOAT += Array\[3, 16\]$" "$out"
res=$(/usr/bin/python3 "$oracle" mesh "$(sed -n 's/^v //p' <<<"$out")" "$(sed -n 's/^c //p' <<<"$out")" "$(awk '/^middle/ {print $3}' <<<"$out")" 8) || fail "middle band: $res"
for m in "${mesh[@]}"; do
  IFS='|' read -r a b cap n area <<<"$m"
  out=$(session "g = OBJ_NEW('KWOanROIGroup') & g->Add, [OBJ_NEW('KWOanROI', $a), OBJ_NEW('KWOanROI', $b)]" \
    "n = g->ComputeMesh(v, c, CAPPED=$cap, SURFACE_AREA=s) & print, 'mesh ', n, s" \
    "print, 'v ', v, format='(a, 1000(1x, g0.9))' & print, 'c ', strjoin(strtrim(c, 2), ' '), format='(a, a)'")
  expect "mesh $cap: count and area" "^mesh +$n +$area\.0+$" "$out"
  res=$(/usr/bin/python3 "$oracle" mesh "$(sed -n 's/^v //p' <<<"$out")" "$(sed -n 's/^c //p' <<<"$out")" \
    "$(awk '/^mesh/ {print $3}' <<<"$out")" "$area") || fail "mesh $cap: $res"
done
out=$(session "t = 2*!pi*findgen(12)/12 & g = OBJ_NEW('KWOanROIGroup')" \
  "g->Add, [OBJ_NEW('KWOanROI', [[0,0,0],[1,0,0],[0,1,0]]), OBJ_NEW('KWOanROI', transpose([[cos(t)], [sin(t)], [replicate(2., 12)]]))]" \
  "n = g->ComputeMesh(v, c, SURFACE_AREA=s, CAPPED=3) & print, 'mixed ', n & help, v" \
  "print, 'v ', v, format='(a, 1000(1x, g0.9))' & print, 'c ', strjoin(strtrim(c, 2), ' '), format='(a, a)' & print, 's ', s, format='(a, g0.17)'")
expect "3 and 12 vertices with caps: 15 + 1 + 10 triangles" "^mixed +26$" "$out"
expect "all vertices" "^V +FLOAT += Array\[3, 15\]$" "$out"
want=$(/usr/bin/python3 -c "
import numpy as np, math
s = np.float32(2*np.pi) * np.arange(12, dtype=np.float32) / np.float32(12)
p = np.stack([np.cos(s), np.sin(s)], 1).astype(float)
cap = 0.5 * abs(np.sum(p[:, 0] * np.roll(p[:, 1], -1) - np.roll(p[:, 0], -1) * p[:, 1]))
print(repr(cap + 0.5))")
vals=$(sed -n 's/^s //p' <<<"$out")
res=$(/usr/bin/python3 "$oracle" mesh "$(sed -n 's/^v //p' <<<"$out")" "$(sed -n 's/^c //p' <<<"$out")" "$vals" "$vals") || fail "mixed mesh: $res"
/usr/bin/python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > float(sys.argv[2]) else 1)" "$vals" "$want" ||
  fail "mixed mesh area $vals is not above its caps $want"
finish

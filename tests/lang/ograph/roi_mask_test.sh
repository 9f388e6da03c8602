#!/usr/bin/env bash
# Region masks against independent rasterisations: PIL's ImageDraw polygon,
# outline, line and points on integer vertices (convex, concave,
# self-touching, holes and overlaps through groups, MASK_RULE 0 to 2, points
# and paths), a distance band around general polygons (shapely), the pixel
# rule on half-integer and negative vertices, and run lengths decoded back.
. "$(dirname "$0")/../lib/testlib.sh"
oracle="$(cd "$(dirname "$0")" && pwd)/lib/roi_oracle.py"
cd "$work"

save() { echo "openw, u, /get_lun, '$1' & writeu, u, byte($2) & free_lun, u"; }
W=12
H=11
# name|vertices (IDL)|same vertices (JSON)
shapes=(
  "rect|[[1,1],[6,1],[6,4],[1,4]]|[[1,1],[6,1],[6,4],[1,4]]"
  "rect_cw|[[1,4],[6,4],[6,1],[1,1]]|[[1,4],[6,4],[6,1],[1,1]]"
  "ell|[[1,1],[8,1],[8,3],[4,3],[4,7],[1,7]]|[[1,1],[8,1],[8,3],[4,3],[4,7],[1,7]]"
  "u|[[1,1],[9,1],[9,8],[7,8],[7,3],[3,3],[3,8],[1,8]]|[[1,1],[9,1],[9,8],[7,8],[7,3],[3,3],[3,8],[1,8]]"
  "touch|[[1,1],[4,1],[4,4],[7,4],[7,7],[4,7],[4,4],[1,4]]|[[1,1],[4,1],[4,4],[7,4],[7,7],[4,7],[4,4],[1,4]]"
  "clipped|[[-3,-2],[5,-2],[5,13],[-3,13]]|[[-3,-2],[5,-2],[5,13],[-3,13]]"
)
stmts=()
json="["
for s in "${shapes[@]}"; do
  IFS='|' read -r name idl js <<<"$s"
  stmts+=("r = OBJ_NEW('KWOanROI', $idl)")
  for rule in 0 1 2; do
    stmts+=("$(save "$name$rule.raw" "r->ComputeMask(DIMENSIONS=[$W,$H], MASK_RULE=$rule)")")
  done
  stmts+=("$(save "${name}_def.raw" "r->ComputeMask(DIMENSIONS=[$W,$H])")" "obj_destroy, r")
  json+="{\"name\":\"$name rule 0\",\"file\":\"${name}0.raw\",\"w\":$W,\"h\":$H,\"shapes\":[[\"outline\",$js,255]]},"
  json+="{\"name\":\"$name rule 1\",\"file\":\"${name}1.raw\",\"w\":$W,\"h\":$H,\"shapes\":[[\"inside\",$js,255]]},"
  json+="{\"name\":\"$name rule 2\",\"file\":\"${name}2.raw\",\"w\":$W,\"h\":$H,\"shapes\":[[\"fill\",$js,255]]},"
  json+="{\"name\":\"$name default\",\"file\":\"${name}_def.raw\",\"w\":$W,\"h\":$H,\"shapes\":[[\"fill\",$js,255]]},"
done

# Points and paths; a hole and an overlap through groups (with MASK_RULE 1
# every member's boundary stays out); an interior region on an initialised mask.
outer="[[1,1],[10,1],[10,9],[1,9]]"
inner="[[3,3],[7,3],[7,6],[3,6]]"
stmts+=(
  "r = OBJ_NEW('KWOanROI', [[1,1],[5,1],[5,6],[9,6]], TYPE=1)" "$(save path.raw "r->ComputeMask(DIMENSIONS=[$W,$H])")" "obj_destroy, r"
  "r = OBJ_NEW('KWOanROI', [[1,1],[5,1],[11,10],[0,0],[12,3],[-1,4]], TYPE=0)" "$(save points.raw "r->ComputeMask(DIMENSIONS=[$W,$H])")" "obj_destroy, r"
  "g = OBJ_NEW('KWOanROIGroup') & g->Add, [OBJ_NEW('KWOanROI', $outer), OBJ_NEW('KWOanROI', $inner, /INTERIOR)]"
  "$(save hole.raw "g->ComputeMask(DIMENSIONS=[$W,$H])")" "$(save hole1.raw "g->ComputeMask(DIMENSIONS=[$W,$H], MASK_RULE=1)")" "obj_destroy, g"
  "g = OBJ_NEW('KWOanROIGroup') & g->Add, [OBJ_NEW('KWOanROI', [[1,1],[6,1],[6,6],[1,6]]), OBJ_NEW('KWOanROI', [[4,3],[10,3],[10,9],[4,9]])]"
  "$(save overlap.raw "g->ComputeMask(DIMENSIONS=[$W,$H])")" "obj_destroy, g"
  "r = OBJ_NEW('KWOanROI', $inner, /INTERIOR)" "$(save init1.raw "r->ComputeMask(DIMENSIONS=[$W,$H], INITIALIZE=1)")" "obj_destroy, r"
)
json+="{\"name\":\"path\",\"file\":\"path.raw\",\"w\":$W,\"h\":$H,\"shapes\":[[\"line\",[[1,1],[5,1],[5,6],[9,6]],255]]},"
json+="{\"name\":\"points\",\"file\":\"points.raw\",\"w\":$W,\"h\":$H,\"shapes\":[[\"points\",[[1,1],[5,1],[11,10],[0,0],[0,4]],255]]},"
json+="{\"name\":\"hole\",\"file\":\"hole.raw\",\"w\":$W,\"h\":$H,\"shapes\":[[\"fill\",$outer,255],[\"inside\",$inner,0]]},"
json+="{\"name\":\"hole rule 1\",\"file\":\"hole1.raw\",\"w\":$W,\"h\":$H,\"shapes\":[[\"inside\",$outer,255],[\"fill\",$inner,0]]},"
json+="{\"name\":\"overlap\",\"file\":\"overlap.raw\",\"w\":$W,\"h\":$H,\"shapes\":[[\"fill\",[[1,1],[6,1],[6,6],[1,6]],255],[\"fill\",[[4,3],[10,3],[10,9],[4,9]],255]]},"
json+="{\"name\":\"interior on 255\",\"file\":\"init1.raw\",\"w\":$W,\"h\":$H,\"shapes\":[[\"fill\",[[0,0],[11,0],[11,10],[0,10]],255],[\"inside\",$inner,0]]}]"
out=$(session "${stmts[@]}")
reject "no error" "^% " "$out"
res=$(/usr/bin/python3 "$oracle" pil "$json") || fail "masks against PIL: $res"

# General polygons: the distance band.
gen=(
  "tri|[[1.3,0.7],[30.2,5.1],[8.6,24.9]]"
  "star|[[16,2],[19,12],[30,12],[21,18],[25,29],[16,22],[7,29],[11,18],[2,12],[13,12]]"
  "slant|[[2,20],[20,2],[28,10],[10,28]]"
)
stmts=()
json="["
for s in "${gen[@]}"; do
  IFS='|' read -r name v <<<"$s"
  stmts+=("r = OBJ_NEW('KWOanROI', $v)" "$(save "$name.raw" "r->ComputeMask(DIMENSIONS=[32,32])")" "obj_destroy, r")
  json+="{\"name\":\"$name\",\"file\":\"$name.raw\",\"w\":32,\"h\":32,\"verts\":$v},"
done
json="${json%,}]"
out=$(session "${stmts[@]}")
reject "general: no error" "^% " "$out"
res=$(/usr/bin/python3 "$oracle" band "$json") || fail "general polygons: $res"

# The pixel rule on half-integer and negative vertices: column trunc(x + 0.5).
out=$(session "r = OBJ_NEW('KWOanROI', [[2.5,0.49],[-1,3],[-1.6,1],[4.49,-0.5],[3,2]], TYPE=0)" \
  "m = r->ComputeMask(DIMENSIONS=[6,5]) & w = where(m) & print, 'set ', strjoin(strtrim(w, 2), ' ')" \
  "m = r->ComputeMask(DIMENSIONS=[6,5], PIXEL_CENTER=[-1, 0]) & w = where(m) & print, 'shifted ', strjoin(strtrim(w, 2), ' ')")
want=$(/usr/bin/python3 -c "
import numpy as np
pts = [(2.5,0.49),(-1,3),(-1.6,1),(4.49,-0.5),(3,2)]
for name, ox in (('set', 0.0), ('shifted', -1.0)):
    s = sorted({int(np.trunc(np.float32(y) + 0.5)) * 6 + int(np.trunc(np.float32(x - ox) + 0.5)) for x, y in pts
                if 0 <= np.trunc(np.float32(x - ox) + 0.5) < 6 and 0 <= np.trunc(np.float32(y) + 0.5) < 5})
    print(name, ' '.join(map(str, s)))")
same "$(grep -E '^(set|shifted) ' <<<"$out")" "$want" "pixel rule of points"

# Run lengths decode back to the mask, for a region and a group.
out=$(session "r = OBJ_NEW('KWOanROI', [[1,1],[8,1],[8,3],[4,3],[4,7],[1,7]])" \
  "$(save rl.raw "r->ComputeMask(DIMENSIONS=[$W,$H])")" \
  "print, 'runs ', strjoin(strtrim(r->ComputeMask(DIMENSIONS=[$W,$H], /RUN_LENGTH), 2), ' '), format='(a, a)'" \
  "g = OBJ_NEW('KWOanROIGroup') & g->Add, [OBJ_NEW('KWOanROI', $outer), OBJ_NEW('KWOanROI', $inner, /INTERIOR)]" \
  "$(save grl.raw "g->ComputeMask(DIMENSIONS=[$W,$H])")" \
  "print, 'gruns ', strjoin(strtrim(g->ComputeMask(DIMENSIONS=[$W,$H], /RUN_LENGTH), 2), ' '), format='(a, a)'" \
  "e = OBJ_NEW('KWOanROI', [[50,50],[60,50],[60,60]]) & x = e->ComputeMask(DIMENSIONS=[10,10], /RUN_LENGTH) & help, x")
reject "runs: no error" "^% " "$out"
res=$(/usr/bin/python3 "$oracle" rle rl.raw $W $H "$(sed -n 's/^runs //p' <<<"$out")") || fail "region runs: $res"
res=$(/usr/bin/python3 "$oracle" rle grl.raw $W $H "$(sed -n 's/^gruns //p' <<<"$out")") || fail "group runs: $res"
expect "nothing inside: LONG 0" "^X +LONG += +0$" "$out"
finish

#!/usr/bin/env bash
# KWOgrPolygon pictures in a 40 x 40 buffer whose view maps one unit to one
# pixel, judged against NumPy away from the edges: flat fill, the first
# vertex's colour under flat shading, Gouraud triangles, alpha blending,
# REJECT and BOTTOM under two-sided lighting, a directional light against
# N.L, clip planes, PART_HIDE, and the fill patterns (solid, hatch lines, a
# bit mask, and an empty mask drawing nothing).
. "$(dirname "$0")/../../lib/testlib.sh"
chk="$(cd "$(dirname "$0")" && pwd)/polygon_pixels_check.py"
cd "$work"

W=40 H=40 BG=0,0,60
top="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W,$H]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,$W,$H], COLOR=[$BG], ZCLIP=[100,-100], EYE=101)"
sq="[[6,6],[34,6],[34,34],[6,34]]"
sq3="6,6,0,34,6,0,34,34,0,6,34,0"
left="[[4,4],[18,4],[18,36],[4,36]]" left3="4,4,0,18,4,0,18,36,0,4,36,0"
# The right square given clockwise: its normal points away from the viewer.
right="[[22,4],[22,36],[36,36],[36,4]]" right3="22,4,0,22,36,0,36,36,0,36,4,0"
vc="[[250,0,0],[0,250,0],[0,0,250],[250,250,0]]" vc3="250,0,0;0,250,0;0,0,250;250,250,0"
sided="m->Add, OBJ_NEW('KWOgrLight', TYPE=0) & m->Add, OBJ_NEW('KWOgrPolygon', [[4,4],[18,4],[18,36],[4,36],[22,4],[22,36],[36,36],[36,4]], POLYGONS=[4,0,1,2,3,4,4,5,6,7], COLOR=[200,40,10], BOTTOM=[20,220,90]"
tilted="[[2,6,0],[12,6,0],[12,34,0],[2,34,0]]" tilted3="2,6,0,12,6,0,12,34,0,2,34,0"
tilted_up="[[15,6,0],[25,6,0],[25,34,28],[15,34,28]]" tilted_up3="15,6,0,25,6,0,25,34,28,15,34,28"
tilted_down="[[28,6,0],[38,6,0],[38,34,-42],[28,34,-42]]" tilted_down3="28,6,0,38,6,0,38,34,-42,28,34,-42"
lit="COLOR=[250,200,100], SPECULAR=[0,0,0]"
# A 4 x 4 checker: rows 0-3 take the left nibble of each byte, rows 4-7 the right.
mask_hex=$(for r in $(seq 0 31); do [ $(((r / 4) % 2)) = 0 ] && printf '0f0f0f0f' || printf 'f0f0f0f0'; done)
mask_idl="mk = bytarr(4,32) & for r = 0, 31 do mk[*, r] = ((r / 4) mod 2) eq 0 ? 15b : 240b"

# A clip plane [a, b, c, d] keeps the points where ax + by + cz + d <= 0.
# name | the model's contents | question and its arguments
cases=(
  "flat|m->Add, OBJ_NEW('KWOgrPolygon', [[6,6],[34,8],[30,34],[8,30]], COLOR=[200,40,10])|layers 6,6,0,34,8,0,30,34,0,8,30,0:200,40,10"
  "provoking|m->Add, OBJ_NEW('KWOgrPolygon', $sq, VERT_COLORS=$vc, SHADING=0)|layers $sq3:250,0,0"
  "provoking_each|m->Add, OBJ_NEW('KWOgrPolygon', $sq, POLYGONS=[3,0,1,2,3,2,3,0], VERT_COLORS=$vc, SHADING=0)|layers 6,6,0,34,6,0,34,34,0:250,0,0 34,34,0,6,34,0,6,6,0:0,0,250"
  "gouraud|m->Add, OBJ_NEW('KWOgrPolygon', $sq, VERT_COLORS=$vc, SHADING=1)|gouraud 6,6,34,6,34,34,6,34 $vc3"
  "alpha|m->Add, OBJ_NEW('KWOgrPolygon', $left, COLOR=[0,200,0]) & m->Add, OBJ_NEW('KWOgrPolygon', [[12,12,0.5],[32,12,0.5],[32,28,0.5],[12,28,0.5]], COLOR=[255,0,0], ALPHA_CHANNEL=0.25)|layers $left3:0,200,0 12,12,0,32,12,0,32,28,0,12,28,0:255,0,0,0.25"
  "two_sided|$sided)|layers $left3:200,40,10 $right3:20,220,90"
  "reject_away|$sided, REJECT=1)|layers $left3:200,40,10"
  "reject_toward|$sided, REJECT=2)|layers $right3:20,220,90"
  "light_nl|m->Add, OBJ_NEW('KWOgrLight', TYPE=2, LOCATION=[1,0,1]) & m->Add, OBJ_NEW('KWOgrPolygon', $tilted, $lit) & m->Add, OBJ_NEW('KWOgrPolygon', $tilted_up, $lit) & m->Add, OBJ_NEW('KWOgrPolygon', $tilted_down, $lit)|layers $tilted3:250,200,100@1,0,1 $tilted_up3:250,200,100@1,0,1 $tilted_down3:250,200,100@1,0,1"
  "light_nl_above|m->Add, OBJ_NEW('KWOgrLight', TYPE=2, LOCATION=[0,-2,1]) & m->Add, OBJ_NEW('KWOgrPolygon', $tilted, $lit) & m->Add, OBJ_NEW('KWOgrPolygon', $tilted_up, $lit) & m->Add, OBJ_NEW('KWOgrPolygon', $tilted_down, $lit)|layers $tilted3:250,200,100@0,-2,1 $tilted_up3:250,200,100@0,-2,1 $tilted_down3:250,200,100@0,-2,1"
  "clip_planes|m->Add, OBJ_NEW('KWOgrPolygon', [[4,4],[36,4],[36,36],[4,36]], COLOR=[200,40,10], CLIP_PLANES=[[-1,0,0,20],[0,1,0,-28]])|layers 20,4,0,36,4,0,36,28,0,20,28,0:200,40,10"
  "part_hide|m->Add, OBJ_NEW('KWOgrPolygon', [[4,4],[18,4],[18,36],[4,36],[22,4],[36,4],[36,36],[22,36]], POLYGONS=[4,0,1,2,3,4,4,5,6,7], PART_HIDE=[0,1], COLOR=[200,40,10])|layers $left3:200,40,10"
  "part_hide_first|m->Add, OBJ_NEW('KWOgrPolygon', [[4,4],[18,4],[18,36],[4,36],[22,4],[36,4],[36,36],[22,36]], POLYGONS=[4,0,1,2,3,4,4,5,6,7], PART_HIDE=[1,0], COLOR=[200,40,10])|layers 22,4,0,36,4,0,36,36,0,22,36,0:200,40,10"
  "pattern_solid|m->Add, OBJ_NEW('KWOgrPolygon', $sq, COLOR=[255,255,255], FILL_PATTERN=OBJ_NEW('KWOgrPattern', 0))|layers $sq3:255,255,255"
  "pattern_hatch|m->Add, OBJ_NEW('KWOgrPolygon', $sq, COLOR=[255,255,255], FILL_PATTERN=OBJ_NEW('KWOgrPattern', 1, SPACING=8, THICK=2))|hatch 6,6,34,6,34,34,6,34 255,255,255 8 2"
  "pattern_hatch_wide|m->Add, OBJ_NEW('KWOgrPolygon', $sq, COLOR=[255,255,255], FILL_PATTERN=OBJ_NEW('KWOgrPattern', 1, SPACING=10, THICK=4))|hatch 6,6,34,6,34,34,6,34 255,255,255 10 4"
  "pattern_mask|$mask_idl & m->Add, OBJ_NEW('KWOgrPolygon', $sq, COLOR=[255,255,255], FILL_PATTERN=OBJ_NEW('KWOgrPattern', 2, PATTERN=mk))|mask 6,6,34,6,34,34,6,34 255,255,255 $mask_hex"
  "pattern_empty|m->Add, OBJ_NEW('KWOgrPolygon', $sq, COLOR=[255,255,255], FILL_PATTERN=OBJ_NEW('KWOgrPattern', 2, PATTERN=bytarr(4,32)))|layers"
)
lines=("$top")
for c in "${cases[@]}"; do
  IFS='|' read -r name build _ <<<"$c"
  lines+=("m = OBJ_NEW('KWOgrModel') & v->Add, m & $build & b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, '$name.raw' & writeu, u, img & free_lun, u & v->Remove, m & OBJ_DESTROY, m")
done
out=$(session "${lines[@]}")
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
for c in "${cases[@]}"; do
  IFS='|' read -r name _ question <<<"$c"
  read -r q args <<<"$question"
  # shellcheck disable=SC2086  # the arguments are words
  res=$(/usr/bin/python3 "$chk" "$q" "$name.raw" $W $H $BG $args) || fail "$name: $res"
done
finish

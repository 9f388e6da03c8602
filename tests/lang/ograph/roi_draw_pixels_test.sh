#!/usr/bin/env bash
# KWOgrROI drawn into a buffer: each STYLE (points, open path, closed
# outline) where NumPy puts its turned vertices, the colour, THICK, an
# invisible LINESTYLE that still draws the symbols, a STYLE change and new
# vertices taken at the next draw, double vertices, and a hidden region.
. "$(dirname "$0")/../lib/testlib.sh"
check="$(cd "$(dirname "$0")" && pwd)/roi_draw_check.py"
lines="$(cd "$(dirname "$0")" && pwd)/primitives/polyline_lines_check.py"
cd "$work"

W=64 H=48
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W, $H]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-32, -24, $W, $H], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
shot() { echo "b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, '$1.raw' & writeu, u, img & free_lun, u"; }
# draw NAME ANGLE 'OBJ_NEW(...)' [statements before the picture]
draws=()
draw() { draws+=("r = $3 & m->Reset & m->Rotate, [0, 0, 1], $2 & m->Add, r & ${4:-print} & $(shot "$1") & m->Remove, r & obj_destroy, r"); }

quad="-20.5,-15.5;18.5,-15.5;18.5,14.5;-20.5,14.5"
xs="[-20.5, 18.5, 18.5, -20.5]" ys="[-15.5, -15.5, 14.5, 14.5]"
# name|angle|style|closed for the check|colour
styles=(
  "points|0|0|-|255,0,0"
  "open|0|1|0|0,255,0"
  "closed|0|2|1|0,0,255"
  "open30|30|1|0|255,255,0"
  "closed30|30|2|1|255,0,255"
  "minus1|0|-1|0|0,255,255"
  "three|0|3|0|0,255,255"
)
for c in "${styles[@]}"; do
  IFS='|' read -r name angle style closed rgb <<<"$c"
  draw "$name" "$angle" "OBJ_NEW('KWOgrROI', $xs, $ys, STYLE=$style, COLOR=[$rgb])"
done
draw double 0 "OBJ_NEW('KWOgrROI', double($xs), $ys, COLOR=[255, 0, 0])"
draw thick1 0 "OBJ_NEW('KWOgrROI', $xs, $ys, STYLE=1, COLOR=[255, 0, 0])"
draw thick3 0 "OBJ_NEW('KWOgrROI', $xs, $ys, STYLE=1, COLOR=[255, 0, 0], THICK=3)"
# A closed outline drawn as thick strokes closes too; a dashed path.
draw closedthick 0 "OBJ_NEW('KWOgrROI', $xs, $ys, COLOR=[0, 0, 255], THICK=3)"
draw dashed 0 "OBJ_NEW('KWOgrROI', [-31.5, 31.5], [-13.5, -13.5], STYLE=1, LINESTYLE=[1, '00FF'x], COLOR=[255, 0, 0])"
# Drawn closed, then opened: the next draw leaves the closing side out.
draw restyled 0 "OBJ_NEW('KWOgrROI', $xs, $ys, COLOR=[0, 255, 0])" "$(shot before) & r->SetProperty, STYLE=1"
# Drawn, then a vertex appended: the next draw takes it (the cache is
# refreshed from the grown store).
draw grown 0 "OBJ_NEW('KWOgrROI', [-20.5, 18.5], [-15.5, -15.5], STYLE=1, COLOR=[0, 255, 0])" "$(shot short) & r->AppendData, [18.5, 14.5]"
# Two destinations: drawn in the first, the store grown past its block
# (moved), drawn in a second buffer that has no cache yet, then in the
# first again, whose cache must follow the moved store.
draws+=("b2 = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W, $H]) & r = OBJ_NEW('KWOgrROI', [-20.5, 18.5], [-15.5, -15.5], STYLE=1, BLOCK_SIZE=2, COLOR=[0, 255, 0]) & m->Reset & m->Add, r & b->Draw, v & r->AppendData, [18.5, -20.5], [14.5, 14.5] & b2->Draw, v & $(shot twodest) & m->Remove, r & obj_destroy, [r, b2]")
# LINESTYLE 6: no line, the symbol at every vertex.
draw marks 0 "OBJ_NEW('KWOgrROI', $xs, $ys, LINESTYLE=6, SYMBOL=OBJ_NEW('KWOgrSymbol', 1, SIZE=[2, 2]), COLOR=[255, 255, 255])"
draw hidden 0 "OBJ_NEW('KWOgrROI', $xs, $ys, COLOR=[255, 0, 0], /HIDE)"

out=$(session "$scene" "${draws[@]}" "print, 'drawn'")
expect "drawn" "^drawn$" "$out"
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"

for c in "${styles[@]}"; do
  IFS='|' read -r name angle style closed rgb <<<"$c"
  if [ "$style" = 0 ]; then
    res=$(/usr/bin/python3 "$check" points "$name.raw" $W $H "$angle" "$quad" "$rgb") || fail "$name: $res"
  else
    res=$(/usr/bin/python3 "$check" outline "$name.raw" $W $H "$angle" "$quad" "$closed" "$rgb") || fail "$name: $res"
  fi
done
res=$(/usr/bin/python3 "$check" outline double.raw $W $H 0 "$quad" 1 255,0,0) || fail "double: $res"
res=$(/usr/bin/python3 "$check" outline before.raw $W $H 0 "$quad" 1 0,255,0) || fail "before the STYLE change: $res"
res=$(/usr/bin/python3 "$check" outline restyled.raw $W $H 0 "$quad" 0 0,255,0) || fail "after the STYLE change: $res"
res=$(/usr/bin/python3 "$check" outline short.raw $W $H 0 "-20.5,-15.5;18.5,-15.5" 0 0,255,0) || fail "before APPENDDATA: $res"
res=$(/usr/bin/python3 "$check" outline grown.raw $W $H 0 "-20.5,-15.5;18.5,-15.5;18.5,14.5" 0 0,255,0) || fail "after APPENDDATA: $res"
res=$(/usr/bin/python3 "$check" outline twodest.raw $W $H 0 "$quad" 0 0,255,0) || fail "a second destination: $res"
res=$(/usr/bin/python3 "$check" marks marks.raw $W $H 0 "$quad" 2.5) || fail "symbols without a line: $res"
/usr/bin/python3 - closedthick.raw $W $H <<'PY' || fail "the thick outline is not closed"
import sys, numpy as np
w, h = int(sys.argv[2]), int(sys.argv[3])
lit = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3).sum(axis=2) > 0
# The closing (left) side at x = -20.5 is pixel column 11: three columns lit
# along its middle.
sys.exit(0 if lit[12:36, 10:13].all() and not lit[12:36, 14:16].any() else 1)
PY
# The line judge of the polylines: world x, y plus (32, 24) are pixels.
res=$(/usr/bin/python3 "$lines" line dashed.raw $W $H 0.5,10.5,63.5,10.5 1 255,0,0 0x00FF) || fail "dashed: $res"
# The judge tells the styles apart.
/usr/bin/python3 "$check" outline closed.raw $W $H 0 "$quad" 0 0,0,255 >/dev/null && fail "a closed outline passed as open"
/usr/bin/python3 "$check" points open.raw $W $H 0 "$quad" 0,255,0 >/dev/null && fail "a path passed as points"
/usr/bin/python3 "$check" outline open30.raw $W $H 0 "$quad" 0 255,255,0 >/dev/null && fail "a turned path passed unturned"
# THICK 3 lights three rows where THICK 1 lights one.
/usr/bin/python3 - thick1.raw thick3.raw $W $H <<'PY' || fail "THICK 3 is not three times THICK 1"
import sys, numpy as np
w, h = int(sys.argv[3]), int(sys.argv[4])
n = [int((np.fromfile(f, dtype=np.uint8).reshape(h, w, 3).sum(axis=2) > 0).sum()) for f in sys.argv[1:3]]
sys.exit(0 if 2.5 * n[0] <= n[1] <= 3.5 * n[0] else 1)
PY
/usr/bin/python3 - hidden.raw <<'PY' || fail "a hidden region drew"
import sys, numpy as np
sys.exit(1 if np.fromfile(sys.argv[1], dtype=np.uint8).any() else 0)
PY
finish

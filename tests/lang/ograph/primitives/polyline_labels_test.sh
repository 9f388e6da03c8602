#!/usr/bin/env bash
# Labels along KWOgrPolyline: the label's ink sits at its offset along the
# line (the point computed with NumPy), the line is cut open around the
# label's box, texts turn along the line, LABEL_NOGAPS keeps the line whole,
# low QUALITY draws no labels but keeps the gaps; the placement table
# (automatic offsets, runs of LABEL_POLYLINES, count mismatches, single
# texts with several strings, colours), symbol labels, a one-vertex line,
# SAVE/RESTORE of a labelled polyline and refusals of the label keywords.
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/refusal_table.sh"
check="$(cd "$(dirname "$0")" && pwd)/polyline_labels_check.py"
cd "$work"

W=200 H=100
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W, $H]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, $W, $H], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
write() { echo "b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, '$1.raw' & writeu, u, img & free_lun, u"; }
draws=()
# draw NAME X Y TEXT PROPS: a red polyline with one green text label
draw() {
  draws+=("t = OBJ_NEW('KWOgrText', '$4', COLOR=[0, 255, 0], CHAR_DIMENSIONS=[12, 12]) & p = OBJ_NEW('KWOgrPolyline', $2, $3, COLOR=[255, 0, 0], LABEL_OBJECTS=t, USE_LABEL_COLOR=1$5) & m->Add, p & b->Draw, v & $(write "$1") & m->Remove, p & obj_destroy, [p, t]")
}
draw straight "[10.5, 190.5]" "[50.5, 50.5]" AB ""
draw bent "[10.5, 110.5, 110.5]" "[20.5, 20.5, 90.5]" AB ", LABEL_OFFSETS=[0.3]"
draw diagonal "[10.5, 190.5]" "[10.5, 90.5]" MMMMMM ""
draw vertical "[100.5, 100.5]" "[5.5, 95.5]" MMMM ""
draw nogaps "[10.5, 190.5]" "[50.5, 50.5]" AB ", LABEL_NOGAPS=[1]"
draw keeporient "[10.5, 190.5]" "[10.5, 90.5]" MMMMMM ", USE_LABEL_ORIENTATION=1"
# Two labels whose boxes overlap along the line: one gap over both.
draws+=("t = [OBJ_NEW('KWOgrText', 'A', COLOR=[0, 255, 0], CHAR_DIMENSIONS=[12, 12]), OBJ_NEW('KWOgrText', 'B', COLOR=[0, 255, 0], CHAR_DIMENSIONS=[12, 12])] & p = OBJ_NEW('KWOgrPolyline', [10.5, 190.5], [50.5, 50.5], COLOR=[255, 0, 0], LABEL_OBJECTS=t, USE_LABEL_COLOR=1, LABEL_OFFSETS=[0.48, 0.52]) & m->Add, p & b->Draw, v & $(write merged) & m->Remove, p & obj_destroy, [p, t]")
out=$(session "$scene" "${draws[@]}" "b->SetProperty, QUALITY=0" \
  "t = OBJ_NEW('KWOgrText', 'AB', COLOR=[0, 255, 0], CHAR_DIMENSIONS=[12, 12]) & p = OBJ_NEW('KWOgrPolyline', [10.5, 190.5], [50.5, 50.5], COLOR=[255, 0, 0], LABEL_OBJECTS=t, USE_LABEL_COLOR=1) & m->Add, p & b->Draw, v & $(write low)" \
  "print, 'drawn'")
expect "drawn" "^drawn$" "$out"
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"

# name|polyline|offset|checks
py=/usr/bin/python3
res=$($py "$check" at straight.raw $W $H 10.5,50.5,190.5,50.5 0.5 0,255,0) || fail "straight, label: $res"
res=$($py "$check" gap straight.raw $W $H 10.5,50.5,190.5,50.5 0.5 255,0,0 8 14) || fail "straight, gap: $res"
res=$($py "$check" at bent.raw $W $H 10.5,20.5,110.5,20.5,110.5,90.5 0.3 0,255,0) || fail "bent, label: $res"
res=$($py "$check" gap bent.raw $W $H 10.5,20.5,110.5,20.5,110.5,90.5 0.3 255,0,0 8 14) || fail "bent, gap: $res"
res=$($py "$check" at diagonal.raw $W $H 10.5,10.5,190.5,90.5 0.5 0,255,0) || fail "diagonal, label: $res"
angle=$($py -c "import numpy as np; print(np.degrees(np.arctan2(80, 180)))")
res=$($py "$check" axis diagonal.raw $W $H 0,255,0 "$angle") || fail "diagonal, along the line: $res"
res=$($py "$check" gap diagonal.raw $W $H 10.5,10.5,190.5,90.5 0.5 255,0,0 20 32) || fail "diagonal, gap: $res"
res=$($py "$check" axis vertical.raw $W $H 0,255,0 90) || fail "vertical, along the line: $res"
res=$($py "$check" axis keeporient.raw $W $H 0,255,0 0) || fail "USE_LABEL_ORIENTATION keeps the baseline: $res"
res=$($py "$check" solid nogaps.raw $W $H 10.5,50.5,190.5,50.5 255,0,0) || fail "LABEL_NOGAPS: $res"
res=$($py "$check" at nogaps.raw $W $H 10.5,50.5,190.5,50.5 0.5 0,255,0) || fail "LABEL_NOGAPS, label: $res"
res=$($py "$check" gap merged.raw $W $H 10.5,50.5,190.5,50.5 0.5 255,0,0 7 20) || fail "overlapping labels, one gap: $res"
res=$($py "$check" none low.raw $W $H 0,255,0) || fail "QUALITY 0 drew labels: $res"
res=$($py "$check" gap low.raw $W $H 10.5,50.5,190.5,50.5 0.5 255,0,0 8 14) || fail "QUALITY 0, gap: $res"

# Placement, read back from the label objects after a draw.
loc="for i = 0, n_elements(t) - 1 do begin & t[i]->GetProperty, LOCATIONS=l & print, 'loc ', i, l[0:1], format='(a,i0,2f9.3)' & end"
out=$(session "$scene" \
  "t = [OBJ_NEW('KWOgrText', 'A'), OBJ_NEW('KWOgrText', 'B'), OBJ_NEW('KWOgrText', 'C')]" \
  "p = OBJ_NEW('KWOgrPolyline', [0., 100], [50., 50], LABEL_OBJECTS=t) & m->Add, p & b->Draw, v" \
  "print, 'case auto' & $loc" \
  "t[1]->GetProperty, COLOR=c & print, 'black ', strjoin(strtrim(fix(c), 2), ' ')" \
  "p->SetProperty, COLOR=[1, 2, 3], LABEL_OFFSETS=[0.25, 0.5, 0.75] & b->Draw, v & t[2]->GetProperty, COLOR=c & print, 'colour ', strjoin(strtrim(fix(c), 2), ' ')" \
  "p->SetProperty, LABEL_OFFSETS=[0.1, 0.2] & b->Draw, v" \
  "p->GetProperty, LABEL_OFFSETS=lo & print, 'offsets ', lo & print, 'case mismatch' & $loc" \
  "p->SetProperty, DATA=[[0., 0], [100, 0], [100, 10], [100, 20], [0, 90], [50, 90], [100, 90]], POLYLINES=[2, 0, 1, 2, 2, 3, 3, 4, 5, 6], LABEL_POLYLINES=[2, 0, 2] & b->Draw, v" \
  "print, 'case runs' & $loc" \
  "p->SetProperty, LABEL_POLYLINES=[1, 2] & b->Draw, v & p->GetProperty, LABEL_POLYLINES=lp & print, 'polylines ', lp" \
  "p->SetProperty, DATA=[[10., 10], [10, 90]], POLYLINES=0 & b->Draw, v" \
  "t[0]->GetProperty, BASELINE=bl, UPDIR=ud, ALIGNMENT=a, VERTICAL_ALIGNMENT=va & print, 'vertical ', bl, ud, a, va, format='(a,8f6.2)'" \
  "t[0]->SetProperty, ALIGNMENT=0.0 & p->SetProperty, /USE_TEXT_ALIGNMENTS & b->Draw, v & t[0]->GetProperty, ALIGNMENT=a & print, 'own alignment ', a, format='(a,f4.2)'" \
  "p->SetProperty, LABEL_OBJECTS=OBJ_NEW('KWOgrText', ['w', 'x', 'y', 'z']) & obj_destroy, t & p->GetProperty, LABEL_OBJECTS=t & b->Draw, v" \
  "t->GetProperty, LOCATIONS=l, BASELINE=bl & print, 'single ', reform(l[1, *]), bl, format='(a,7f7.2)'" \
  "p->SetProperty, DATA=[[5., 5]] & b->Draw, v & print, 'one vertex drawn'" \
  "t->GetProperty, LOCATIONS=l & print, 'one vertex at ', reform(l[0:1, 0]), format='(a,2f7.2)'" \
  "s = OBJ_NEW('KWOgrSymbol', 2, SIZE=[6, 6], COLOR=[0, 0, 255]) & q = OBJ_NEW('KWOgrPolyline', [0., 200], [20.5, 20.5], COLOR=[255, 0, 0], LABEL_OBJECTS=[s, OBJ_NEW('KWOgrText', 'Q')], USE_LABEL_COLOR=[1, 0]) & m->Add, q & b->Draw, v & b->GetProperty, IMAGE_DATA=img" \
  "print, 'symbol ink ', total(img[2, 60:73, 14:27] gt 200) gt 0, ' ', total(img[0, 65:68, 20] gt 200) eq 0")
reject "placement: no error" "^% .*(Execution|Unable|halted)" "$out"
expect "auto offsets: 1/4, 1/2, 3/4" "case auto loc 0 +25.000 +50.000 loc 1 +50.000 +50.000 loc 2 +75.000 +50.000" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
expect "no polyline COLOR: black labels" "^black 0 0 0$" "$out"
expect "labels take the polyline's colour" "^colour 1 2 3$" "$out"
expect "offsets mismatch message" "Number of LABEL_OFFETS does not match number of" "$out"
expect "mismatched offsets dropped" "^offsets +-1.00000$" "$out"
expect "mismatch: automatic offsets" "case mismatch loc 0 +25.000 +50.000" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
expect "runs of LABEL_POLYLINES" "case runs loc 0 +33.333 +90.000 loc 1 +50.000 +0.000 loc 2 +66.667 +90.000" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
expect "polylines mismatch message" "Number of LABEL_POLYLINES does not match number of" "$out"
expect "mismatched polylines dropped" "^polylines +-1$" "$out"
expect "vertical segment: baseline, up, centred" "^vertical +0.00 +1.00 +0.00 +-1.00 +0.00 +0.00 +0.50 +0.50$" "$out"
expect "USE_TEXT_ALIGNMENTS keeps the text's alignment" "^own alignment 0.00$" "$out"
expect "single text: four locations, flat baseline" "^single +26.00 +42.00 +58.00 +74.00 +1.00 +0.00 +0.00$" "$out"
expect "one vertex drawn" "^one vertex drawn$" "$out"
expect "one vertex: the label on it" "^one vertex at +5.00 +5.00$" "$out"
expect "symbol label drawn, line cut" "^symbol ink +1 +1$" "$out"

# LABEL_USE_VERTEX_COLOR: the label in the vertex colours interpolated at
# its offset (red to blue at 0.25: three parts red to one part blue, NumPy's
# mix of the two); PART_HIDE hides the labels of a hidden polyline.
out=$(session "$scene" \
  "t = OBJ_NEW('KWOgrText', 'MM', CHAR_DIMENSIONS=[12, 12]) & p = OBJ_NEW('KWOgrPolyline', [10.5, 190.5], [50.5, 50.5], VERT_COLORS=[[255, 0, 0], [0, 0, 255]], LABEL_OBJECTS=t, LABEL_USE_VERTEX_COLOR=1, LABEL_OFFSETS=[0.25])" \
  "m->Add, p & b->Draw, v & $(write vertcolor) & m->Remove, p" \
  "t2 = OBJ_NEW('KWOgrText', 'MM', CHAR_DIMENSIONS=[12, 12], COLOR=[0, 255, 0]) & q = OBJ_NEW('KWOgrPolyline', [[10.5, 20.5], [190.5, 20.5], [10.5, 80.5], [190.5, 80.5]], POLYLINES=[2, 0, 1, 2, 2, 3], COLOR=[255, 0, 0], LABEL_OBJECTS=t2, LABEL_POLYLINES=1, USE_LABEL_COLOR=1, PART_HIDE=[0, 1])" \
  "m->Add, q & b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'hidden ', fix(total(img[1, *, *] gt 200) eq 0), ' ', fix(total(img[0, *, 20] gt 200) gt 0)" \
  "q->SetProperty, PART_HIDE=[0, 0] & b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'shown ', fix(total(img[1, *, *] gt 200) gt 0)")
reject "vertex colours: no error" "^% .*(Execution|Unable|halted)" "$out"
expect "hidden polyline: no label" "^hidden +1 +1$" "$out"
expect "shown polyline: its label" "^shown +1$" "$out"
/usr/bin/python3 - vertcolor.raw $W $H <<'PY' || fail "label in the interpolated vertex colour"
import sys, numpy as np
w, h = int(sys.argv[2]), int(sys.argv[3])
img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3).astype(float)
want = (1 - 0.25) * np.array([255, 0, 0]) + 0.25 * np.array([0, 0, 255])
ink = img[53:61, 40:71].reshape(-1, 3)  # above the line, where only the label draws
best = ink[ink.sum(axis=1).argmax()]
if best.sum() < 100:
    print("no label ink"); sys.exit(1)
# the brightest label pixel is the label colour, scaled by coverage
scale = best.max() / want.max()
if np.abs(best - want * scale).max() > 6:
    print(f"label pixel {best}, want a multiple of {want}"); sys.exit(1)
PY

# Changes after a draw, on two buffers: shared data moved by a polygon
# (the label follows), LABEL_NOGAPS set and cleared, the labels removed.
row="b->GetProperty, IMAGE_DATA=img & print, 'row ', fix(total(img[0, 90:110, 50] gt 200))"
out=$(session "$scene & b2 = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W, $H])" \
  "t = OBJ_NEW('KWOgrText', 'AB', CHAR_DIMENSIONS=[12, 12], COLOR=[0, 255, 0]) & g = OBJ_NEW('KWOgrPolygon', [10.5, 190.5, 100], [50.5, 50.5, 90])" \
  "p = OBJ_NEW('KWOgrPolyline', SHARE_DATA=g, COLOR=[255, 0, 0], LABEL_OBJECTS=t, USE_LABEL_COLOR=1) & m->Add, p & b->Draw, v & b2->Draw, v" \
  "g->SetProperty, DATA=[[10.5, 50.5], [100.5, 50.5], [190.5, 50.5]] & b->Draw, v & b2->Draw, v & print, 'case moved' & $row" \
  "p->SetProperty, LABEL_NOGAPS=[1] & b2->Draw, v & b->Draw, v & print, 'case nogaps' & $row" \
  "p->SetProperty, LABEL_NOGAPS=[0] & b2->Draw, v & b->Draw, v & print, 'case gaps' & $row" \
  "p->SetProperty, LABEL_OBJECTS=OBJ_NEW() & b->Draw, v & b2->Draw, v & print, 'case none' & $row" \
  "obj_destroy, [p, t, g, b, b2, v] & print, 'destroyed'")
reject "changes: no error" "^% .*(Execution|Unable|halted)" "$out"
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
for c in "moved 1" "nogaps 21" "gaps 1" "none 21"; do
  expect "after a change: $c" "case ${c% *} row ${c#* } " "$flat"
done
expect "destroyed" "^destroyed$" "$out"

# Saved with labels, restored in a new session: the same picture.
mk="t = OBJ_NEW('KWOgrText', 'AB', COLOR=[0, 255, 0], CHAR_DIMENSIONS=[12, 12]) & p = OBJ_NEW('KWOgrPolyline', [10.5, 110.5, 110.5], [20.5, 20.5, 90.5], COLOR=[255, 0, 0], LABEL_OBJECTS=t, USE_LABEL_COLOR=1, LABEL_OFFSETS=[0.3])"
out=$(session "$scene & $mk & m->Add, p & b->Draw, v & $(write before) & m->Remove, p" "save, p, filename='labels.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
out=$(session "restore, 'labels.sav'" "heap_gc" "$scene & m->Add, p & b->Draw, v & $(write after)" \
  "p->GetProperty, LABEL_OFFSETS=lo, LABEL_OBJECTS=t & print, 'restored ' + strtrim(lo[0], 2) + ' ' + strtrim(fix(obj_isa(t[0], 'KWOgrText')), 2)")
reject "restore: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "restored label properties" "^restored 0.300000 1$" "$out"
cmp -s before.raw after.raw || fail "restored labelled polyline draws differently"
res=$($py "$check" gap after.raw $W $H 10.5,20.5,110.5,20.5,110.5,90.5 0.3 255,0,0 8 14) || fail "restored, gap: $res"

# Refusals of the label keywords.
new="p = OBJ_NEW('KWOgrPolyline', [0, 1, 2, 3], [0, 1, 0, 1], POLYLINES=[2, 0, 1, 2, 2, 3], LABEL_OFFSETS=[0.5])"
cases=(
  "p->SetProperty, LABEL_OFFSETS=[0.5, 1.5]|-173|LABEL_OFFSETS|0.500000|Value of LABEL_OFFSETS\\[1\\] is out of allowed range"
  "o = OBJ_NEW('KWOgrText') & obj_destroy, o & p->SetProperty, LABEL_OBJECTS=o|-769|LABEL_OBJECTS|0|Invalid object reference: LABEL_OBJECTS"
  "p->SetProperty, LABEL_OBJECTS='a'|-767|LABEL_OBJECTS|0|Object reference type required in this context: LABEL_OBJECTS"
  "p->SetProperty, LABEL_NOGAPS={a: 1}|-191|LABEL_NOGAPS||Struct expression not allowed in this context"
  "p->SetProperty, USE_LABEL_COLOR={a: 1}|-191|USE_LABEL_COLOR||Struct expression not allowed in this context"
  "p->SetProperty, USE_LABEL_ORIENTATION={a: 1}|-191|USE_LABEL_ORIENTATION||Struct expression not allowed in this context"
  "p->SetProperty, LABEL_POLYLINES={a: 1}|-191|LABEL_POLYLINES|-1|Struct expression not allowed in this context"
)
refusal_table "$new" "${cases[@]}"
finish

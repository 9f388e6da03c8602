#!/usr/bin/env bash
# KWOgrROIGroup in a buffer: the drawn outlines of its members against the
# group's own COMPUTEMASK boundary (exact for the rectangle, within a pixel
# on the slanted sides), a hidden member left out; PICKREGION against NumPy
# for closed, open and point members (window pixels, normalised depth,
# ties kept by the earlier member), outside the viewport and empty groups.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

W=40 H=30
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W, $H]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-0.5, -0.5, $W, $H], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
save() { echo "openw, u, /get_lun, '$1' & writeu, u, byte($2) & free_lun, u"; }
rect="[[3, 2], [20, 2], [20, 12], [3, 12]]"
slant="[[24, 5], [36, 9], [30, 25], [22, 20]]"
out=$(session "$scene" "g = OBJ_NEW('KWOgrROIGroup') & g->Add, [OBJ_NEW('KWOgrROI', $rect, COLOR=[255, 255, 255]), OBJ_NEW('KWOgrROI', $slant, COLOR=[255, 255, 255])] & m->Add, g" \
  "b->Draw, v & b->GetProperty, IMAGE_DATA=img & $(save lit.raw "reform(img[0, *, *]) gt 0")" \
  "$(save mask.raw "g->ComputeMask(DIMENSIONS=[$W, $H], MASK_RULE=0)")" \
  "h = OBJ_NEW('KWOgrROI', [[5, 20], [15, 20], [15, 26]], COLOR=[255, 0, 0], /HIDE) & g->Add, h & b->Draw, v & b->GetProperty, IMAGE_DATA=img & $(save hid.raw "reform(img[0, *, *]) gt 0")" \
  "g->Remove, h & obj_destroy, h & g->SetProperty, /HIDE & b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'hidden group ', max(img)" \
  "print, 'drawn'")
expect "drawn" "^drawn$" "$out"
expect "a hidden group draws nothing" "^hidden group +0$" "$out"
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
/usr/bin/python3 - lit.raw mask.raw hid.raw $W $H <<'PY' || fail "the drawn members differ from the group's mask"
import sys
import numpy as np
w, h = int(sys.argv[4]), int(sys.argv[5])
load = lambda f: np.fromfile(f, dtype=np.uint8).reshape(h, w) > 0
lit, mask, hid = load(sys.argv[1]), load(sys.argv[2]), load(sys.argv[3])
bad = 0
if not lit.any() or (lit & ~mask).any():
    print("lit pixels off the mask boundary:", list(zip(*np.nonzero(lit & ~mask))))
    bad = 1
# The rectangle (columns 0..21): the same pixels.
if (lit[:, :22] != mask[:, :22]).any():
    print("rectangle differs at", list(zip(*np.nonzero(lit[:, :22] != mask[:, :22]))))
    bad = 1
# The slanted member: every boundary pixel has a lit pixel beside it.
grown = lit.copy()
for dy in (-1, 0, 1):
    for dx in (-1, 0, 1):
        grown |= np.roll(np.roll(lit, dy, 0), dx, 1)
if (mask & ~grown).any():
    print("boundary pixels with nothing drawn beside them:", list(zip(*np.nonzero(mask & ~grown))))
    bad = 1
if (hid != lit).any():
    print("the hidden member changed the picture")
    bad = 1
sys.exit(bad)
PY

# PICKREGION: three groups (closed squares, open paths, points), a 300 x 300
# buffer whose view sits at (50, 50) with 200 x 200 pixels over [-1, 1].
pscene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[300, 300]) & v = OBJ_NEW('KWOgrView', LOCATION=[50, 50], DIMENSIONS=[200, 200], VIEWPLANE_RECT=[-1, -1, 2, 2], ZCLIP=[1, -1]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
sq1="[[-0.8, -0.8, 0], [-0.2, -0.8, 0], [-0.2, -0.2, 0], [-0.8, -0.2, 0]]"
sq2="[[0.1, 0.1, 0.5], [0.7, 0.1, 0.5], [0.7, 0.7, 0.5], [0.1, 0.7, 0.5]]"
points="[[60, 60], [110, 75], [95, 110], [200, 160], [158, 165], [190, 190], [145, 145], [120, 240], [60, 100]]"
stmts=("$pscene")
for type in 0 1 2; do
  stmts+=("g = OBJ_NEW('KWOgrROIGroup') & g->Add, [OBJ_NEW('KWOgrROI', $sq1, TYPE=$type), OBJ_NEW('KWOgrROI', $sq2, TYPE=$type)] & m->Add, g & p = $points & ms = g->Get(/ALL)"
    "for i = 0, n_elements(p[0, *]) - 1 do begin & o = g->PickRegion(b, v, p[*, i], DISTANCE=d) & print, 'pick $type ', i, ' ', (where(ms eq o))[0], ' ', d, format='(a, i0, a, i0, a, f0.4)' & endfor"
    "m->Remove, g & obj_destroy, g")
done
out=$(session "${stmts[@]}" \
  "g = OBJ_NEW('KWOgrROIGroup') & m->Add, g & d = -7 & o = g->PickRegion(b, v, [150, 150], DISTANCE=d) & print, 'empty ', obj_valid(o), ' ', d, format='(a, i0, a, i0)'" \
  "g->Add, OBJ_NEW('KWOgrROI', $sq1) & d = -7 & o = g->PickRegion(b, v, [10, 150], DISTANCE=d) & print, 'outside ', obj_valid(o), ' ', d, format='(a, i0, a, i0)'" \
  "o = g->PickRegion(b, v, [250, 150]) & print, 'right edge ', obj_valid(o), format='(a, i0)'" \
  "o = g->PickRegion(b, v, [249, 150], DISTANCE=d) & print, 'inside ', obj_valid(o), format='(a, i0)'" \
  "hm = OBJ_NEW('KWOgrROI', [[0.9, 0.9], [0.95, 0.95]], /HIDE) & g->Add, hm & o = g->PickRegion(b, v, [245, 245]) & print, 'hidden ', o eq hm, format='(a, i0)'" \
  "o = g->PickRegion(b, v, [150, 150], PATH=[m]) & print, 'path ', obj_valid(o), format='(a, i0)'" \
  "print, 'done'")
reject "pick: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "done" "^done$" "$out"
expect "an empty group: null, DISTANCE untouched" "^empty 0 -7$" "$out"
expect "outside the viewport: null, DISTANCE untouched" "^outside 0 -7$" "$out"
expect "the right edge is outside" "^right edge 0$" "$out"
expect "inside the right edge" "^inside 1$" "$out"
expect "a hidden member is not picked" "^hidden 0$" "$out"
expect "a model PATH" "^path 1$" "$out"
/usr/bin/python3 - "$out" <<'PY' || fail "PICKREGION differs from NumPy"
import re, sys
import numpy as np
sq = [np.array([[-0.8, -0.8, 0], [-0.2, -0.8, 0], [-0.2, -0.2, 0], [-0.8, -0.2, 0]]),
      np.array([[0.1, 0.1, 0.5], [0.7, 0.1, 0.5], [0.7, 0.7, 0.5], [0.1, 0.7, 0.5]])]
pts = np.array([[60, 60], [110, 75], [95, 110], [200, 160], [158, 165], [190, 190], [145, 145], [120, 240], [60, 100]], float)
# The view's projection keeps the depth as it is (ZCLIP [1, -1]).
win = [np.column_stack([50 + (s[:, 0] + 1) * 100, 50 + (s[:, 1] + 1) * 100, s[:, 2]]) for s in sq]

def seg(P, a, b):
    ab = b - a
    o = np.linalg.norm(ab)
    t = 0 if o == 0 else (P - a) @ ab / o
    if o == 0 or t <= 0:
        return np.linalg.norm(P - a)
    if t >= o:
        return np.linalg.norm(P - b)
    return np.linalg.norm(np.cross(P - a, ab)) / o

def dist(w, P, typ):
    if typ == 0:
        return np.hypot(*(w[:, :2] - P[:2]).T).min()
    ends = range(0, len(w)) if typ == 2 else range(1, len(w))
    return min(seg(P, w[e - 1], w[e]) for e in ends)

got = {}
for line in sys.argv[1].splitlines():
    m = re.match(r"pick (\d) (\d+) (-?\d+) ([\d.]+)$", line)
    if m:
        got[(int(m[1]), int(m[2]))] = (int(m[3]), float(m[4]))
bad = 0
for typ in (0, 1, 2):
    for i, p in enumerate(pts):
        P = np.array([p[0], p[1], 0.0])
        d = [dist(w, P, typ) for w in win]
        k = 0 if d[0] <= d[1] else 1  # ties keep the earlier member
        g = got.get((typ, i))
        if g is None or g[0] != k or abs(g[1] - d[k]) > 2e-3:
            print(f"TYPE {typ} point {p}: got {g}, expected {(k, round(d[k], 4))}")
            bad = 1
sys.exit(bad)
PY
# Equal distances: the earlier member. (145, 145) lies as far from both
# point squares' nearest corners (x and y only; the second lies deeper).
expect "points: ties keep the earlier member" "^pick 0 6 0 21.2132$" "$out"
# A closed square counts its closing edge, an open path does not: (60, 100)
# lies 10 pixels left of the first square's closing side.
expect "closed: the closing edge counts" "^pick 2 8 0 10.0000$" "$out"
expect "open: no closing edge" "^pick 1 8 0 31.6228$" "$out"
finish

#!/usr/bin/env bash
# KWOgrROI::PICKVERTEX against NumPy: the vertices go through the model's
# turn and the view's projection into a viewport that does not start at the
# window's corner; the nearest vertex (the first of equals) and its pixel
# distance are compared for a table of points, float and double regions,
# and the refusals of the arguments.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

verts="[[0.5, 0.1, 0], [-0.3, 0.7, 0.2], [-0.6, -0.4, -0.5], [0.2, -0.8, 0], [0.5, 0.1, 0.9]]"
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[400, 400]) & v = OBJ_NEW('KWOgrView', LOCATION=[100, 100], DIMENSIONS=[200, 200], VIEWPLANE_RECT=[-1, -1, 2, 2], ZCLIP=[1, -1]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Rotate, [0, 0, 1], 30"
points="[[250, 250], [100, 100], [299, 299], [180, 230], [120, 150], [230, 130], [262, 229], [200, 200]]"

stmts=("$scene")
for prec in float double; do
  stmts+=("r = OBJ_NEW('KWOgrROI', $prec($verts)) & m->Add, r & p = $points"
    "for i = 0, n_elements(p[0, *]) - 1 do begin & k = r->PickVertex(b, v, p[*, i], DISTANCE=d) & print, 'pick $prec ', i, ' ', k, ' ', d, ' ', size(k, /type), format='(a, i0, a, i0, a, f0.4, a, i0)' & endfor"
    "m->Remove, r & obj_destroy, r")
done
out=$(session "${stmts[@]}" \
  "r = OBJ_NEW('KWOgrROI', $verts) & m->Add, r" \
  "k = r->PickVertex(b, v, [99, 250], DISTANCE=d) & print, 'left ', k, ' ', size(k, /type), format='(a, i0, a, i0)'" \
  "k = r->PickVertex(b, v, [300, 250]) & print, 'right ', k, format='(a, i0)'" \
  "k = r->PickVertex(b, v, [250, 300]) & print, 'top ', k, format='(a, i0)'" \
  "e = OBJ_NEW('KWOgrROI') & m->Add, e & k = e->PickVertex(b, v, [250, 250]) & print, 'nostore ', k, ' ', size(k, /type), format='(a, i0, a, i0)'" \
  "e->AppendData, [0, 1], [0, 1] & e->RemoveData, COUNT=2 & d = 5 & k = e->PickVertex(b, v, [250, 250], DISTANCE=d) & print, 'empty ', k, ' ', size(k, /type), ' ', d, format='(a, i0, a, i0, a, f0.1)'" \
  "print, 'done'")
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "done" "^done$" "$out"

# The reference: rows are points, the model turns, the orthographic view
# maps [-1, 1] to its 200 pixels from (100, 100).
/usr/bin/python3 - "$out" <<'PY' || fail "PICKVERTEX differs from NumPy"
import math, re, sys
import numpy as np
v = np.array([[0.5, 0.1, 0], [-0.3, 0.7, 0.2], [-0.6, -0.4, -0.5], [0.2, -0.8, 0], [0.5, 0.1, 0.9]])
pts = np.array([[250, 250], [100, 100], [299, 299], [180, 230], [120, 150], [230, 130], [262, 229], [200, 200]], float)
a = math.radians(30)
R = np.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])
xy = v[:, :2] @ R.T
win = 100 + (xy + 1) * 0.5 * 200
got = {}
for line in sys.argv[1].splitlines():
    m = re.match(r"pick (\w+) (\d+) (-?\d+) ([\d.]+) (\d+)$", line)
    if m:
        got[(m[1], int(m[2]))] = (int(m[3]), float(m[4]), int(m[5]))
bad = 0
for prec in ("float", "double"):
    for i, p in enumerate(pts):
        d = np.hypot(*(win - p).T)
        k = int(np.argmin(d))  # the first of equals
        want = (k, round(float(d[k]), 4), 14)
        g = got.get((prec, i))
        if g is None or g[0] != want[0] or g[2] != 14 or abs(g[1] - want[1]) > 2e-3:
            print(f"{prec} point {p}: got {g}, expected {want}")
            bad = 1
sys.exit(bad)
PY
# Vertices 0 and 4 lie on one pixel: the earlier one is chosen.
expect "ties keep the first" "^pick float 6 0 " "$out"
expect "left of the viewport: LONG -1" "^left -1 3$" "$out"
expect "past the right edge" "^right -1$" "$out"
expect "past the top edge" "^top -1$" "$out"
expect "no store: LONG -1" "^nostore -1 3$" "$out"
expect "no vertices: LONG64 -1, DISTANCE 0" "^empty -1 14 0.0$" "$out"

# Argument refusals: each raises with its message and leaves the session.
new="$scene & r = OBJ_NEW('KWOgrROI', $verts) & m->Add, r & message, /reset"
cases=(
  "k = r->PickVertex(5, v, [250, 250])|Object reference type required in this context"
  "k = r->PickVertex([b, b], v, [250, 250])|Object reference must be scalar in this context"
  "k = r->PickVertex(m, v, [250, 250])|Argument 1 should be of class type KWOgrSrcDest"
  "k = r->PickVertex(b, m, [250, 250])|Argument 2 should be of class type KWOgrView"
  "k = r->PickVertex(b, v, 250)|Expression must be an array in this context"
  "k = r->PickVertex(b, v, [250, 250, 0])|Vector must have 2 elements"
  "k = r->PickVertex(b, v, [250, 250], PATH=5)|Expression must be an array in this context"
  "k = r->PickVertex(b, v, [250, 250], PATH=[1, 2])|Object reference type required in this context"
)
for c in "${cases[@]}"; do
  IFS='|' read -r stmt text <<<"$c"
  out=$(session "$new" "$stmt" "print, 'after ', !error_state.code lt 0")
  expect "$stmt: message" "$text" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
  expect "$stmt: raised, session goes on" "^after +1$" "$out"
done
# An undefined PATH counts as absent; a model PATH is taken.
out=$(session "$new" "k = r->PickVertex(b, v, [250, 250], PATH=undefined_var) & print, 'undef ', k, format='(a, i0)'" \
  "k = r->PickVertex(b, v, [250, 250], PATH=[m]) & print, 'path ', k, format='(a, i0)'")
expect "undefined PATH" "^undef [0-9]$" "$out"
expect "model PATH" "^path [0-9]$" "$out"
finish

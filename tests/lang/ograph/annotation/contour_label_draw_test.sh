#!/usr/bin/env bash
# KWOgrContour labels drawn into a buffer: the lines are cut under the
# labels and the labels ink there (NOGAPS keeps the lines whole), the lines
# away from the labels are those of the unlabelled contour, QUALITY 0 draws
# no labels; GETLABELINFO answers the label objects, fractions and
# polylines; the labels face along the line with their top uphill (mode 2
# keeps them readable, mode 1 keeps the template's directions);
# ADJUSTLABELOFFSETS moves them and refuses a bad level or count.
. "$(dirname "$0")/../../lib/testlib.sh"
chk="$(cd "$(dirname "$0")" && pwd)/contour_label_check.py"
. "$(dirname "$0")/contour_label_lib.sh"
cd "$work"

labels="t = [OBJ_NEW('KWOgrText', 'A', COLOR=[255, 0, 0]), OBJ_NEW('KWOgrText', 'B', COLOR=[255, 0, 0]), OBJ_NEW('KWOgrText', 'C', COLOR=[255, 0, 0])]"
contour="c = OBJ_NEW('KWOgrContour', z, C_VALUE=[0.2, 0.5, 0.8], COLOR=[255, 255, 255], /PLANAR, C_LABEL_OBJECTS=t, C_USE_LABEL_COLOR=1) & m->Add, c"
dirs="for k = 0, 2 do begin & c->GetLabelInfo, b, k, LABEL_OBJECTS=lo & for i = 0, n_elements(lo) - 1 do begin & lo[i]->GetProperty, LOCATIONS=l, BASELINE=bl, UPDIR=ud & print, 'dir ', l[0:1], bl, ud, format='(a, 8f12.6)' & endfor & endfor"

# Gaps under the labels, label ink there, the rest of the lines untouched.
out=$(session "$field & $scene & $labels & $contour" "$(save bare.raw)" \
  "c->SetProperty, C_LABEL_SHOW=1" "$(save gapped.raw)" "$(locs 2)" \
  "c->SetProperty, C_LABEL_NOGAPS=1" "$(save solid.raw)")
reject "gaps: no error" "^% " "$(clean "$out")"
grep '^loc' <<<"$out" >locs.txt
same "$(wc -l <locs.txt)" "6" "two labels on each of the three lines"
res=$(/usr/bin/python3 "$chk" gaps gapped.raw solid.raw bare.raw locs.txt 2>&1) || fail "gaps: $res"

# Downhill ticks keep out of the label gaps; the other ticks stay.
out=$(session "$field & $scene & $labels & $contour & c->SetProperty, /DOWNHILL, TICKINTERVAL=0.3, TICKLEN=0.4" "$(save tbare.raw)" \
  "c->SetProperty, C_LABEL_SHOW=1" "$(save tgapped.raw)" "$(locs 2)" \
  "c->SetProperty, C_LABEL_NOGAPS=1" "$(save tsolid.raw)")
reject "ticks: no error" "^% " "$(clean "$out")"
grep '^loc' <<<"$out" >tlocs.txt
res=$(/usr/bin/python3 "$chk" gaps tgapped.raw tsolid.raw tbare.raw tlocs.txt 2>&1) || fail "ticks and gaps: $res"

# C_LABEL_NOGAPS per level: only the levels without it are cut.
out=$(session "$field & $scene & $labels & $contour" "c->SetProperty, C_LABEL_SHOW=1, C_LABEL_NOGAPS=[1, 0]" \
  "$(save mixed.raw)" "$(locs 2)")
grep '^loc' <<<"$out" >all.txt
sed -n '3,4p' all.txt >cut.txt
res=$(/usr/bin/python3 "$chk" gaps mixed.raw mixed.raw mixed.raw cut.txt 2>&1) && fail "NOGAPS [1, 0]: the middle level was not cut"
expect "NOGAPS [1, 0]: the middle level is cut" "NOGAPS: no line ink under the labels" "$res"

# QUALITY 0 draws no labels, but the lines.
session "$field & $scene & $labels & $contour & c->SetProperty, C_LABEL_SHOW=1 & b->SetProperty, QUALITY=0" \
  "$(save q0.raw)" >/dev/null
res=$(/usr/bin/python3 "$chk" none q0.raw 2>&1) || fail "QUALITY 0: $res"

# A symbol as label object: drawn at every label, the lines cut there too.
symlab="s = OBJ_NEW('KWOgrSymbol', 6, COLOR=[255, 0, 0], SIZE=[0.35, 0.35])"
out=$(session "$field & $scene & $symlab & $contour & c->SetProperty, C_LABEL_OBJECTS=[s, s, s], C_LABEL_SHOW=1" \
  "$(save sym.raw)" "c->SetProperty, C_LABEL_NOGAPS=1" "$(save symsolid.raw)" "c->SetProperty, C_LABEL_SHOW=0" "$(save symbare.raw)" \
  "c->SetProperty, C_LABEL_SHOW=1 & r = c->GetVertexData(vv, cn, OUT_LABEL_OFFSETS=lf) & isocontour, z, iv, ic, c_value=[0.2, 0.5, 0.8]" \
  "openw, u, 'verts.txt', /get_lun & printf, u, iv, format='(3e17.9)' & free_lun, u & openw, u, 'conn.txt', /get_lun & printf, u, ic, format='(i0)' & free_lun, u" \
  "print, 'sym ', obj_valid(s)")
reject "symbols: no error" "^% " "$(clean "$out")"
expect "the symbol survives as the user's" "^sym +1$" "$out"
# Symbol labels sit at 0.4 and 0.8 of each line (NumPy from ISOCONTOUR's lines).
/usr/bin/python3 - <<'PY' >symlocs.txt || fail "symbol label positions"
import numpy as np
v = np.loadtxt("verts.txt").reshape(-1, 3)
c = [int(x) for x in open("conn.txt").read().split()]
i = 0
while i < len(c) and c[i] > 0:
    p = v[c[i + 1:i + 1 + c[i]], :2]
    seg = np.hypot(*np.diff(p, axis=0).T)
    L = np.concatenate([[0], np.cumsum(seg)]) / seg.sum()
    for t in (np.float32(0.4), np.float32(0.4) + np.float32(0.4)):
        k = min(np.searchsorted(L, t) - 1, len(p) - 2)
        f = (t - L[k]) / (L[k + 1] - L[k])
        q = p[k] + f * (p[k + 1] - p[k])
        print("loc", q[0], q[1])
    i += 1 + c[i]
PY
res=$(/usr/bin/python3 "$chk" gaps sym.raw symsolid.raw symbare.raw symlocs.txt 2>&1) || fail "symbol labels: $res"

# C_USE_LABEL_COLOR 0: the labels take the level colour, not their own.
session "$field & $scene & $labels & $contour & c->SetProperty, C_LABEL_SHOW=1, C_USE_LABEL_COLOR=0" "$(save level.raw)" >/dev/null
res=$(/usr/bin/python3 "$chk" none level.raw 2>&1) || fail "C_USE_LABEL_COLOR 0: $res"

# Alignments: centred unless USE_TEXT_ALIGNMENTS; LABEL_FONT for texts
# without a font of their own.
out=$(session "$field & $scene & t = OBJ_NEW('KWOgrText', 'A', ALIGNMENT=0.2, VERTICAL_ALIGNMENT=0.9) & f = OBJ_NEW('KWOgrFont', 'Courier')" \
  "c = OBJ_NEW('KWOgrContour', z, C_VALUE=[0.5], C_LABEL_SHOW=1, C_LABEL_OBJECTS=[t, t], LABEL_FONT=f) & m->Add, c" \
  "c->GetLabelInfo, b, 0, LABEL_OBJECTS=lo & lo[0]->GetProperty, ALIGNMENT=a, VERTICAL_ALIGNMENT=va, FONT=lf & print, 'align ', a, va, lf eq f" \
  "c->SetProperty, /USE_TEXT_ALIGNMENTS & c->GetLabelInfo, b, 0, LABEL_OBJECTS=lo & lo[0]->GetProperty, ALIGNMENT=a, VERTICAL_ALIGNMENT=va & print, 'align ', a, va")
expect "centred labels in LABEL_FONT" "^align +0\.50+ +0\.50+ +1$" "$out"
expect "USE_TEXT_ALIGNMENTS: the template's" "^align +0\.20+ +0\.90+$" "$out"

# A planar contour turned upside down (180 degrees about the view axis):
# mode 2 remakes its labels with their up directions turned, and again when
# it is turned back.
ups="c->GetLabelInfo, b, 0, LABEL_OBJECTS=lo & u = fltarr(n_elements(lo)) & for i = 0, n_elements(lo) - 1 do begin & lo[i]->GetProperty, UPDIR=ud & u[i] = ud[1] & endfor"
out=$(session "$field & $scene & $labels & $contour & c->SetProperty, C_LABEL_SHOW=1, C_LABEL_INTERVAL=0.125, C_USE_LABEL_ORIENTATION=2" \
  "b->Draw, v & $ups & print, 'upright ', min(u) ge 0" \
  "m->Translate, -10, -10, 0 & m->Rotate, [0, 0, 1], 180 & m->Translate, 10, 10, 0 & b->Draw, v & $ups & print, 'turned ', max(u) le 0" \
  "m->Translate, -10, -10, 0 & m->Rotate, [0, 0, 1], 180 & m->Translate, 10, 10, 0 & b->Draw, v & $ups & print, 'back ', min(u) ge 0")
reject "upside down: no error" "^% " "$(clean "$out")"
expect "upright labels" "^upright +1$" "$out"
expect "turned view: labels turned with it" "^turned +1$" "$out"
expect "turned back" "^back +1$" "$out"

# GETLABELINFO: objects, fractions and polylines of a level; the level's
# own text copies, not the user's template.
out=$(session "$field & $scene & $labels & $contour & c->SetProperty, C_LABEL_SHOW=1, C_LABEL_INTERVAL=0.3" \
  "c->GetLabelInfo, b, 1, LABEL_OBJECTS=lo, LABEL_OFFSETS=lf, LABEL_POLYLINES=lp" \
  "print, 'n ', n_elements(lo), total(obj_valid(lo)), total(lo eq t[1])" \
  "lo[0]->GetProperty, STRINGS=s & print, 'str ', s" \
  "print, 'off ', lf, format='(a, 3f9.5)' & print, 'poly ', lp" \
  "c->GetLabelInfo, b, 3, LABEL_OBJECTS=lo, LABEL_OFFSETS=lf, LABEL_POLYLINES=lp" \
  "print, 'bad ', obj_valid(lo), lf, lp" \
  "c->SetProperty, C_LABEL_SHOW=[1, 0] & c->GetLabelInfo, b, 1, LABEL_OBJECTS=lo, LABEL_POLYLINES=lp & print, 'off1 ', obj_valid(lo), lp")
expect "GETLABELINFO objects" "^n +3 +3\.0+ +0\.0+$" "$out"
expect "GETLABELINFO texts copy the template" "^str B$" "$out"
expect "GETLABELINFO offsets" "^off +0\.30000 +0\.60000 +0\.90000$" "$out"
expect "GETLABELINFO polylines" "^poly +0 +0 +0$" "$out"
expect "GETLABELINFO level out of range" "Value of .* is out of allowed range" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
expect "GETLABELINFO out of range: fall-backs" "^bad +0 +0\.0+ +-1$" "$out"
expect "GETLABELINFO unlabelled level" "^off1 +0 +-1$" "$out"

# Orientation: along the line, top uphill (mode 0); readable (mode 2); the
# template's directions (mode 1).
for mode in 0 2 1; do
  out=$(session "$field & $scene & $labels & $contour" \
    "c->SetProperty, C_LABEL_SHOW=1, C_LABEL_INTERVAL=0.125, C_USE_LABEL_ORIENTATION=$mode" "$dirs")
  reject "orientation $mode: no error" "^% " "$(clean "$out")"
  grep '^dir' <<<"$out" >dirs.txt
  res=$(/usr/bin/python3 "$chk" orient dirs.txt "$mode" 2>&1) || fail "orientation mode $mode: $res"
done
# Mode 0 gives some labels upside down, which mode 2 turns.
out=$(session "$field & $scene & $labels & $contour" "c->SetProperty, C_LABEL_SHOW=1, C_LABEL_INTERVAL=0.125" "$dirs")
expect "mode 0: some up directions point down" "^dir( +[-0-9.]+){6} +-0\.[0-9]*[1-9]" "$out"

# ADJUSTLABELOFFSETS: sorted, placed at the fractions; bad level and count.
out=$(session "$field & $scene & $labels & $contour & c->SetProperty, C_LABEL_SHOW=1" \
  "c->AdjustLabelOffsets, 0, [0.75, 0.25] & c->GetLabelInfo, b, 0, LABEL_OFFSETS=lf, LABEL_OBJECTS=lo & print, 'adj ', lf" \
  "isocontour, z, iv, ic, c_value=[0.2] & lo[0]->GetProperty, LOCATIONS=l & print, 'at ', l[0:1]" \
  "c->AdjustLabelOffsets, 3, [0.1, 0.2] & print, 'code ', !error_state.code" \
  "c->AdjustLabelOffsets, 0, [0.1, 0.2, 0.3] & print, 'code ', !error_state.code" \
  "c->GetLabelInfo, b, 0, LABEL_OFFSETS=lf & print, 'kept ', lf" \
  "openw, u, 'verts.txt', /get_lun & printf, u, iv, format='(3e17.9)' & free_lun, u & openw, u, 'conn.txt', /get_lun & printf, u, ic, format='(i0)' & free_lun, u")
expect "ADJUSTLABELOFFSETS sorts" "^adj +0\.250+ +0\.750+$" "$out"
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
expect "ADJUSTLABELOFFSETS bad level" "Value of .* is out of allowed range" "$flat"
expect "ADJUSTLABELOFFSETS bad level code" "^code +-73$" "$out"
expect "ADJUSTLABELOFFSETS bad count" "Number of offsets does not match number of labels" "$flat"
expect "ADJUSTLABELOFFSETS bad count code" "^code +-168$" "$out"
expect "ADJUSTLABELOFFSETS refusals change nothing" "^kept +0\.250+ +0\.750+$" "$out"
# The first label sits a quarter of the way along the line (NumPy).
at=$(awk '/^at/ {print $2, $3}' <<<"$out")
res=$(/usr/bin/python3 - "$at" <<'PY'
import sys
import numpy as np
v = np.loadtxt("verts.txt").reshape(-1, 3)
c = [int(x) for x in open("conn.txt").read().split()]
idx = c[1:1 + c[0]]
p = v[idx, :2]
seg = np.hypot(*np.diff(p, axis=0).T)
L = np.concatenate([[0], np.cumsum(seg)]) / seg.sum()
t = 0.25
k = np.searchsorted(L, t) - 1
f = (t - L[k]) / (L[k + 1] - L[k])
want = p[k] + f * (p[k + 1] - p[k])
got = np.array([float(x) for x in sys.argv[1].split()])
if not np.allclose(got, want, atol=1e-4):
    sys.exit(f"label at {got}, the line's quarter point is {want}")
PY
) || fail "ADJUSTLABELOFFSETS position: $res"
finish

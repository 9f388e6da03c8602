#!/usr/bin/env bash
# A labelled contour saved in one session and restored in another: its
# label settings come back, its labels are made again (the same texts and
# fractions), they are drawn with their gaps as before the save, and
# destroying it leaves nothing but the user's label objects.
. "$(dirname "$0")/../../lib/testlib.sh"
chk="$(cd "$(dirname "$0")" && pwd)/contour_label_check.py"
. "$(dirname "$0")/contour_label_lib.sh"
cd "$work"

labels="r = c->GetVertexData(vv, cn, OUT_LABEL_STRINGS=ls, OUT_LABEL_OFFSETS=lo, OUT_LABEL_POLYLINES=lp) & print, 'labels ', strjoin(ls, ' '), ' ', strjoin(string(lo, format='(f4.2)'), ' '), ' ', strjoin(strtrim(lp, 2), ' ')"

out=$(session "$field & $scene & t = OBJ_NEW('KWOgrText', 'A', COLOR=[255, 0, 0])" \
  "c = OBJ_NEW('KWOgrContour', z, C_VALUE=[0.2, 0.5, 0.8], COLOR=[255, 255, 255], /PLANAR, C_LABEL_SHOW=[1, 1, 0], C_LABEL_INTERVAL=[0.3, 0.5], C_LABEL_OBJECTS=[t], C_USE_LABEL_COLOR=1, LABEL_FORMAT='(f5.2)') & m->Add, c" \
  "$labels" "$(save before.raw)" "m->Remove, c & save, c, filename='contour.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$(clean "$out")"
before=$(grep '^labels' <<<"$out" | tr -s ' ')
expect "labelled before the save" "^labels A A A 0.50 0.30 0.60 0.90 0.50 0 0 0 1$" "$before"

out=$(session "restore, 'contour.sav'" "heap_gc" "$field & $scene & m->Add, c" \
  "c->GetProperty, C_LABEL_SHOW=cs, C_LABEL_INTERVAL=ci, LABEL_FORMAT=lf & print, 'props ', fix(cs), ci, ' ', lf" \
  "$labels" "$(save after.raw)" "$(locs 1)" \
  "m->Remove, c & c->GetProperty, C_LABEL_OBJECTS=t & obj_destroy, c & print, 'user ', obj_valid(t) & obj_destroy, [t, b, v] & help, /heap")
reject "restore: no error" "^% " "$(clean "$out")"
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
expect "label settings back" "props 1 1 0 0.30+ 0.50+ \(f5.2\)" "$flat"
same "$(grep '^labels' <<<"$out" | tr -s ' ')" "$before" "the same labels made again"
grep '^loc' <<<"$out" >locs.txt
/usr/bin/python3 - <<'PY' || fail "the restored contour draws as before the save"
import sys
import numpy as np
a, b = (np.fromfile(p, np.uint8) for p in ("before.raw", "after.raw"))
sys.exit(0 if a.size == b.size and np.array_equal(a, b) else 1)
PY
res=$(/usr/bin/python3 "$chk" gaps after.raw after.raw after.raw locs.txt 2>&1)
expect "gaps cut after the restore" "NOGAPS: no line ink under the labels" "$res"
expect "the user's label object survives the contour" "^user +1$" "$out"
expect "nothing left" "# Pointer: 0" "$out"
expect "no object left" "# Object : 0" "$out"
finish

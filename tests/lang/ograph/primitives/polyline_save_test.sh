#!/usr/bin/env bash
# A polyline saved in one session and restored in another: its properties
# come back, its heap data survive garbage collection, it draws, it can be
# changed and queried again, and destroying it leaves nothing.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

out=$(session "p = OBJ_NEW('KWOgrPolyline', [[0, 0], [2, 0], [2, 3], [0, 3]], POLYLINES=[3, 0, 1, 2, 2, 2, 3], VERT_COLORS=[[9, 8, 7], [6, 5, 4]], PART_HIDE=[0, 1], LINESTYLE=[3, 255], THICK=2, LABEL_OFFSETS=[0.25], SYMBOL=OBJ_NEW('KWOgrModel'), /REGISTER_PROPERTIES)" \
  "save, p, filename='pline.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20, 20]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1, -1, 4, 5]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
out=$(session "restore, 'pline.sav'" "heap_gc" \
  "p->GetProperty, POLYLINES=c, VERT_COLORS=vc, PART_HIDE=ph, LINESTYLE=l, THICK=t, XRANGE=xr, YRANGE=yr, DATA=d, LABEL_OFFSETS=lo, SYMBOL=s" \
  "print, 'conn ', strjoin(strtrim(c, 2), ' ')" \
  "print, 'colours ', strjoin(strtrim(fix(reform(vc, 6)), 2), ' '), ' ', strjoin(strtrim(fix(ph), 2), ' ')" \
  "print, 'style ', strjoin(strtrim(l, 2), ' '), ' ', strtrim(t, 2), ' ', strjoin(strtrim(lo, 2), ' ')" \
  "print, 'range ', strjoin(strtrim([xr, yr], 2), ' '), ' ', n_elements(d), ' ', obj_valid(s[0])" \
  "print, 'props ', strjoin(p->QueryProperty(['THICK', 'LINESTYLE', 'VERT_COLORS']), ' ')" \
  "$scene & m->Add, p & b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'ink ', total(img gt 0) gt 0" \
  "p->SetProperty, POLYLINES=[2, 0, 1], THICK=1 & p->GetProperty, POLYLINES=c, THICK=t" \
  "print, 'changed ', strjoin(strtrim(c, 2), ' '), ' ', strtrim(t, 2)" \
  "obj_destroy, [s, p, b, v] & help, /heap")
reject "restore: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "connectivity" "^conn 3 0 1 2 2 2 3$" "$out"
expect "colours and hiding" "^colours +9 8 7 6 5 4 0 1$" "$out"
expect "style, thickness, offsets" "^style 3 255 2.00000 0.250000$" "$out"
expect "ranges, data, symbol" "^range 0.0+ 2.0+ 0.0+ 3.0+ +8 +1$" "$out"
expect "registered descriptors" "^props +1 +1 +1$" "$out"
expect "draws after restore" "^ink +1$" "$out"
expect "changed after restore" "^changed 2 0 1 1.00000$" "$out"
expect "nothing left" "# Pointer: 0" "$out"
expect "no object left" "# Object : 0" "$out"
finish

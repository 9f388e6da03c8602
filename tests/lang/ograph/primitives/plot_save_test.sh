#!/usr/bin/env bash
# A plot saved in one session and restored in another: its properties come
# back, its heap data survive garbage collection, its line is made again
# (the saved record belongs to the saving session), it draws, it can be
# changed and queried again, and destroying it leaves nothing.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

out=$(session "s = OBJ_NEW('KWOgrSymbol', 1) & p = OBJ_NEW('KWOgrPlot', [0, 1, 2, 3], [1, 2, 1, 3], HISTOGRAM=3, NSUM=2, MAX_VALUE=2.8, LINESTYLE=[3, 255], THICK=2, VERT_COLORS=[[9, 8, 7], [6, 5, 4]], SYMBOL=[s, s], XRANGE=[0, 5], /REGISTER_PROPERTIES)" \
  "r = p->GetDataXYZRange(xr, yr, zr) & print, 'before ', xr, yr" \
  "save, p, filename='plot.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"
before=$(grep '^before' <<<"$out")

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20, 20]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1, 0, 7, 4]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
out=$(session "restore, 'plot.sav'" "heap_gc" \
  "p->GetProperty, HISTOGRAM=h, NSUM=n, MAX_VALUE=mv, LINESTYLE=l, THICK=t, VERT_COLORS=vc, SYMBOL=s, XRANGE=xr, DATA=d" \
  "print, 'props ', h, n, mv, ' ', strjoin(strtrim(l, 2), ' '), t, n_elements(s), obj_valid(s[0]), n_elements(d)" \
  "print, 'colours ', strjoin(strtrim(fix(reform(vc, 6)), 2), ' '), ' ', strjoin(strtrim(xr, 2), ' ')" \
  "r = p->GetDataXYZRange(xr, yr, zr) & print, 'before ', xr, yr" \
  "print, 'descriptors ', strjoin(p->QueryProperty(['NSUM', 'HISTOGRAM', 'VERT_COLORS']), ' ')" \
  "$scene & m->Add, p & b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'ink ', total(img ne 255) gt 0" \
  "p->SetProperty, NSUM=1, HISTOGRAM=0 & r = p->GetDataXYZRange(xr, yr, zr) & print, 'changed ', xr, yr" \
  "obj_destroy, [s, p, b, v] & help, /heap")
reject "restore: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
expect "properties" "props 3 2 2.80+ 3 255 2.0+ 2 1 12 " "$flat"
expect "colours and cut" "^colours 9 8 7 6 5 4 0.0+ 5.0+$" "$out"
same "$(grep '^before' <<<"$out")" "$before" "the line is made again alike"
expect "registered descriptors" "^descriptors +1 +1 +1$" "$out"
expect "draws after restore" "^ink +1$" "$out"
expect "changed after restore" "changed 0.0+ 2.0+ 1.0+ 2.0+ " "$flat"
expect "nothing left" "# Pointer: 0" "$out"
expect "no object left" "# Object : 0" "$out"
finish

#!/usr/bin/env bash
# A drawable region saved in one session and restored in another: its
# properties and vertices come back, its store survives garbage collection,
# it draws and is picked, it can be changed again, and destroying it leaves
# nothing.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "r = OBJ_NEW('KWOgrROI', [[-0.5, -0.5], [0.5, -0.5], [0.5, 0.5]], STYLE=1, LINESTYLE=[3, 255], THICK=2, ANTIALIAS=1, SYMBOL=OBJ_NEW('KWOgrSymbol', 2), COLOR=[0, 255, 0], /REGISTER_PROPERTIES)" \
  "save, r, filename='roi.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[40, 40]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1, -1, 2, 2]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
out=$(session "restore, 'roi.sav'" "heap_gc" \
  "r->GetProperty, STYLE=st, LINESTYLE=l, THICK=t, ANTIALIAS=aa, XRANGE=xr, YRANGE=yr, DATA=d, N_VERTS=nv, SYMBOL=s" \
  "print, 'style ', st, ' ', strjoin(strtrim(l, 2), ' '), ' ', strtrim(t, 2), ' ', aa, format='(a, i0, a, a, a, a, a, i0)'" \
  "print, 'range ', strjoin(strtrim([xr, yr], 2), ' '), ' ', strtrim(nv, 2), ' ', strtrim(n_elements(d), 2), ' ', strtrim(fix(obj_valid(s)), 2)" \
  "print, 'props ', strjoin(r->QueryProperty(['THICK', 'LINESTYLE', 'ANTIALIAS']), ' ')" \
  "$scene & m->Add, r & b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'ink ', total(img[1, *, *] gt 0) gt 0" \
  "print, 'pick ', r->PickVertex(b, v, [39, 39]), format='(a, i0)'" \
  "r->AppendData, [-0.5, 0.5] & r->SetProperty, STYLE=2, THICK=1 & b->Draw, v & r->GetProperty, N_VERTS=nv, STYLE=st" \
  "print, 'changed ', nv, ' ', st, format='(a, i0, a, i0)'" \
  "obj_destroy, [s, r, b, v] & help, /heap")
reject "restore: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "style, linestyle, thickness, antialiasing" "^style 1 3 255 2.00000 1$" "$out"
expect "ranges, vertices, symbol" "^range -0.50+ 0.50+ -0.50+ 0.50+ 3 9 1$" "$out"
expect "registered descriptors" "^props +1 +1 +1$" "$out"
expect "draws after restore" "^ink +1$" "$out"
expect "picked after restore" "^pick 2$" "$out"
expect "changed after restore" "^changed 4 2$" "$out"
expect "nothing left" "# Pointer: 0" "$out"
expect "no object left" "# Object : 0" "$out"
finish

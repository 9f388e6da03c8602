#!/usr/bin/env bash
# A polygon saved in one session and restored in another: its properties
# come back, its heap data survive garbage collection (they are exempt), it
# can be changed and queried again, and destroying it leaves nothing.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

out=$(session "pat = OBJ_NEW('KWOgrPattern', 1)" \
  "p = OBJ_NEW('KWOgrPolygon', [0, 2, 2, 0], [0, 0, 3, 3], POLYGONS=[4, 0, 1, 2, 3], BOTTOM=[9, 8, 7], SHININESS=60, FILL_PATTERN=pat, LINESTYLE=[3, 255], /REGISTER_PROPERTIES)" \
  "save, p, filename='poly.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'poly.sav'" "heap_gc" \
  "p->GetProperty, POLYGONS=c, BOTTOM=b, SHININESS=s, LINESTYLE=l, XRANGE=xr, YRANGE=yr, DATA=d, SPECULAR=sp, FILL_PATTERN=f" \
  "print, 'conn ', strjoin(strtrim(c, 2), ' ')" \
  "print, 'bottom ', strjoin(strtrim(fix(b), 2), ' '), ' ', strtrim(s, 2), ' ', strjoin(strtrim(l, 2), ' ')" \
  "print, 'range ', strjoin(strtrim([xr, yr], 2), ' '), ' ', n_elements(d), ' ', strjoin(strtrim(fix(sp), 2), ' ')" \
  "f->GetProperty, STYLE=fs & print, 'pattern ', fs" \
  "print, 'props ', strjoin(p->QueryProperty(['STYLE', 'SHININESS', 'REJECT']), ' ')" \
  "p->SetProperty, STYLE=1, POLYGONS=[3, 0, 1, 2] & p->GetProperty, STYLE=st, POLYGONS=c" \
  "print, 'changed ', st, ' ', strjoin(strtrim(c, 2), ' ')" \
  "obj_destroy, [p, f] & help, /heap")
reject "restore: no error" "^% " "$out"
expect "connectivity" "^conn 4 0 1 2 3$" "$out"
expect "colours and style" "^bottom 9 8 7 60.0000 3 255$" "$out"
expect "ranges, data, materials" "^range 0.0+ 2.0+ 0.0+ 3.0+ +8 255 255 255$" "$out"
expect "the pattern reference" "^pattern +1$" "$out"
expect "registered descriptors" "^props +1 +1 +1$" "$out"
expect "changed after restore" "^changed +1 3 0 1 2$" "$out"
expect "nothing left" "# Pointer: 0" "$out"
expect "no object left" "# Object : 0" "$out"
finish

#!/usr/bin/env bash
# A surface saved in one session and restored in another: its properties and
# nodes come back, its heap data survive garbage collection (they are
# exempt), it draws, can be changed and queried again, and destroying it
# leaves nothing.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

out=$(session "s = OBJ_NEW('KWOgrSurface', [[1., 2, 3], [4, 5, 6]], [10, 20, 30], [0, 5], STYLE=6, BOTTOM=[9, 8, 7], SHININESS=60, LINESTYLE=[3, 255], VERT_COLORS=bytarr(3, 6) + 100b, /SHOW_SKIRT, SKIRT=-1, MAX_VALUE=5.5, /REGISTER_PROPERTIES)" \
  "save, s, filename='surf.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'surf.sav'" "heap_gc" \
  "s->GetProperty, BOTTOM=b, SHININESS=sh, LINESTYLE=l, XRANGE=xr, ZRANGE=zr, DATA=d, SPECULAR=sp, VERT_COLORS=vc, SKIRT=sk, SHOW_SKIRT=ss, MAX_VALUE=mx, STYLE=st" \
  "print, 'bottom ', strjoin(strtrim(fix(b), 2), ' '), ' ', strtrim(sh, 2), ' ', strjoin(strtrim(l, 2), ' ')" \
  "print, 'range ', strjoin(strtrim([xr, zr], 2), ' '), ' ', n_elements(d), ' ', strjoin(strtrim(fix(sp), 2), ' ')" \
  "print, 'skirt ', strtrim(sk, 2), ' ', ss, ' ', strtrim(mx, 2), ' ', st, ' ', n_elements(vc)" \
  "print, 'props ', strjoin(s->QueryProperty(['STYLE', 'SHOW_SKIRT', 'AMBIENT']), ' ')" \
  "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[40, 40]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, -1, 40, 8], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, s" \
  "b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'ink ', total(max(img, dimension=1) gt 0) gt 0" \
  "s->SetProperty, DATAZ=fltarr(2, 2) & s->GetProperty, XRANGE=xr & print, 'changed ', strjoin(strtrim(xr, 2), ' ')" \
  "m->Remove, s & obj_destroy, [s, v, b] & help, /heap")
reject "restore: no error" "^% [^K]" "$out"
reject "restore: no object error" "^% KWOGRSURFACE" "$out"
expect "colours and style" "^bottom 9 8 7 60.0000 3 255$" "$out"
expect "ranges, data, materials" "^range 10.0+ 30.0+ 1.0+ 5.0+ +18 255 255 255$" "$out"
expect "skirt, bounds, colours" "^skirt -1.0+ +1 5.50+ +6 +18$" "$out"
expect "registered descriptors" "^props +1 +1 +1$" "$out"
expect "draws after restore" "^ink +1$" "$out"
expect "changed after restore" "^changed 0.0+ 1.0+$" "$out"
expect "nothing left" "# Pointer: 0" "$out"
expect "no object left" "# Object : 0" "$out"
finish

#!/usr/bin/env bash
# A contour saved in one session and restored in another: its properties
# come back, its heap data survive garbage collection, its levels are made
# again (the saving session's records are not used), it draws, and
# destroying it leaves nothing.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

field="xx = findgen(21) # replicate(1.0, 21) & yy = replicate(1.0, 21) # findgen(21) & z = exp(-((xx - 10)^2 + (yy - 9)^2) / 30.)"
out=$(session "$field & c = OBJ_NEW('KWOgrContour', z, C_VALUE=[0.2, 0.5], C_COLOR=[[255, 0, 0], [0, 255, 0]], C_THICK=[2, 3], /DOWNHILL, MAX_VALUE=0.9d, AM_PM=['am', 'pm'], /REGISTER_PROPERTIES)" \
  "r = c->GetVertexData(v, cn) & print, 'verts ', n_elements(v), total(v)" \
  "save, c, filename='contour.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$(grep -v 'Loaded DLM' <<<"$out")"
before=$(grep '^verts' <<<"$out")

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200, 200]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 20, 20], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
out=$(session "restore, 'contour.sav'" "heap_gc" \
  "c->GetProperty, C_VALUE=cv, C_COLOR=cc, C_THICK=ct, DOWNHILL=d, MAX_VALUE=mx, AM_PM=ap, DATA_VALUES=dv" \
  "print, 'props ', cv, fix(reform(cc, 6)), ct, d, mx, ' ', ap, n_elements(dv)" \
  "r = c->GetVertexData(v, cn) & print, 'verts ', n_elements(v), total(v)" \
  "print, 'descriptors ', strjoin(c->QueryProperty(['N_LEVELS', 'DOWNHILL', 'C_VALUE']), ' ')" \
  "$scene & m->Add, c & b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'ink ', total(img[0, *, *] eq 255) gt 0, total(img[1, *, *] eq 255) gt 0" \
  "$field & c->SetProperty, C_VALUE=[0.3] & r = c->GetVertexData(vv, cn) & isocontour, z, v2, c2, c_value=[0.3] & print, 'changed ', array_equal(vv, v2)" \
  "obj_destroy, [c, b, v] & help, /heap")
reject "restore: no error" "^% " "$(grep -v -e 'Error initializing graphics device' -e 'Loaded DLM' <<<"$out")"
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
expect "properties" "props 0.20+ 0.50+ 255 0 0 0 255 0 2.0+ 3.0+ 1 0.90+ am pm 441" "$flat"
same "$(grep '^verts' <<<"$out")" "$before" "levels made again alike"
expect "registered descriptors" "^descriptors +1 +1 +1$" "$out"
expect "draws in both level colours" "^ink +1 +1$" "$out"
expect "changed after restore" "^changed +1$" "$out"
expect "nothing left" "# Pointer: 0" "$out"
expect "no object left" "# Object : 0" "$out"
finish

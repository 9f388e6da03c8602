#!/usr/bin/env bash
# A flat surface with a TEXTURE_MAP and no TEXTURE_COORD: the implicit
# coordinates spread the image over the grid, so with nearest sampling each
# texel covers 2 x 2 pixels of the 8 x 8 buffer exactly; a new image DATA is
# drawn next time.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[8,8]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,8,8], COLOR=[40,80,120]) & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
  "d = bytarr(3,4,4) & d[*] = byte((bindgen(48) * 37) mod 251)" \
  "im = OBJ_NEW('KWOgrImage', d) & s = OBJ_NEW('KWOgrSurface', fltarr(9,9), findgen(9), findgen(9), STYLE=2, COLOR=[255,255,255], TEXTURE_MAP=im) & m->Add, s" \
  "b->Draw, v & b->GetProperty, IMAGE_DATA=img" \
  "e = bytarr(3,8,8) & for x=0,7 do for y=0,7 do e[*,x,y] = d[*,x/2,y/2] & print, 'nearest ', array_equal(img, e)" \
  "im->SetProperty, DATA=255b-d & b->Draw, v & b->GetProperty, IMAGE_DATA=img" \
  "e = bytarr(3,8,8) & for x=0,7 do for y=0,7 do e[*,x,y] = 255b-d[*,x/2,y/2] & print, 'new data ', array_equal(img, e)")
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "the image spread over the grid" "^nearest +1$" "$out"
expect "new DATA is drawn" "^new data +1$" "$out"
finish

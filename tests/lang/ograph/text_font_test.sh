#!/usr/bin/env bash
# The shared default font of texts without FONT: one font object for all of
# them, counted by OBJ_VALID, destroyed with its last text, made anew for a
# later one; a destroyed FONT falls back to it at the next layout.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

nfonts="fo = obj_valid() & void = where(obj_isa(fo, 'KWOgrFont'), nf)"
out=$(session "n0 = n_elements(obj_valid())" \
  "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[50, 40]) & v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
  "t1 = OBJ_NEW('KWOgrText', 'a') & t2 = OBJ_NEW('KWOgrText', 'b') & m->Add, [t1, t2] & b->Draw, v" \
  "$nfonts & print, 'shared ', nf" \
  "fonts = fo[where(obj_isa(fo, 'KWOgrFont'))] & fonts[0]->GetProperty, NAME=nm, SIZE=sz & print, 'default ', nm, ' ', sz" \
  "t1->GetProperty, FONT=f1 & print, 'null font ', obj_valid(f1)" \
  "m->Remove, t1 & OBJ_DESTROY, t1 & print, 'kept ', obj_valid(fonts[0])" \
  "m->Remove, t2 & OBJ_DESTROY, t2 & print, 'gone ', obj_valid(fonts[0])" \
  "t3 = OBJ_NEW('KWOgrText', 'c') & m->Add, t3 & b->Draw, v & $nfonts & print, 'new ', nf" \
  "f = OBJ_NEW('KWOgrFont', 'Times', SIZE=20) & t3->SetProperty, FONT=f & b->Draw, v & t3->GetProperty, FONT=g & print, 'own ', g eq f" \
  "OBJ_DESTROY, f & b->Draw, v & t3->GetProperty, FONT=g & print, 'fallback ', obj_valid(g)" \
  "OBJ_DESTROY, [b, v] & print, 'left ', n_elements(obj_valid()) - n0")
expect "two texts share one default font" "^shared +1$" "$out"
expect "the default font is Helvetica 12" "^default Helvetica +12.0+$" "$out"
expect "FONT of a defaulted text reads as null" "^null font +0$" "$out"
expect "kept while a text uses it" "^kept +1$" "$out"
expect "destroyed with its last text" "^gone +0$" "$out"
expect "a later text gets a new one" "^new +1$" "$out"
expect "an own font reads back" "^own +1$" "$out"
expect "a destroyed FONT falls back" "^fallback +0$" "$out"
expect "nothing left" "^left +0$" "$out"
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"

# The last font object goes and with it the FreeType library: a text laid
# out with its faces falls back to the default font of the same name and
# size, is laid out again under the new library, and draws after a zoom.
out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[80, 60]) & v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
  "f = OBJ_NEW('KWOgrFont', 'Helvetica', SIZE=12) & t = OBJ_NEW('KWOgrText', 'Ab', FONT=f, COLOR=[255,255,255]) & m->Add, t & b->Draw, v" \
  "OBJ_DESTROY, f & b->Draw, v & v->SetProperty, VIEWPLANE_RECT=[-0.5,-0.5,1,1] & b->Draw, v" \
  "b->GetProperty, IMAGE_DATA=img & print, 'ink after the library changed ', total(img gt 100) gt 0" \
  "OBJ_DESTROY, [b, v] & void = obj_valid(count=c) & print, 'left ', c")
reject "library change: no error" "^% |ERROR" "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "drawn after the library changed" "^ink after the library changed +1$" "$out"
expect "library change: nothing left" "^left +0$" "$out"
# An unknown face: the first selection says so (the engine and the font
# object) and falls back to Helvetica; later draws, further texts and other
# destinations start from that fallback and stay quiet, in both render
# methods, and the text still has ink.
for rm in 0 1; do
  out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[80, 40]) & v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
    "f = OBJ_NEW('KWOgrFont', 'NoSuchFaceXyz*Italic', SIZE=20) & m->Add, OBJ_NEW('KWOgrText', 'Hi', FONT=f, RENDER_METHOD=$rm, ALIGNMENT=0.5)" \
    "b->Draw, v & print, 'first draw'" "b->Draw, v & print, 'second draw'" \
    "m->Add, OBJ_NEW('KWOgrText', 'Ho', FONT=f, RENDER_METHOD=$rm, LOCATIONS=[0, -0.5]) & b->Draw, v & print, 'third draw'" \
    "w = OBJ_NEW('KWOgrVRML', FILENAME='nf$rm.wrl') & w->Draw, v & print, 'vrml draw'" \
    "b->GetProperty, IMAGE_DATA=img & print, 'ink ', long(min(img) lt 128)")
  msgs=$(grep -c "Requested font does not exist: NoSuchFaceXyz\*Italic\." <<<"$out")
  same "$msgs" "2" "render method $rm: unknown font reported on the first selection only"
  expect "render method $rm: the first message comes before the first draw ends" "^% .*Requested font does not exist.*
% .*Requested font does not exist.*
first draw$" "$out"
  expect "render method $rm: drawn in the fallback" "^ink +1$" "$out"
  expect "render method $rm: the world file written" "^vrml draw$" "$out"
done
finish

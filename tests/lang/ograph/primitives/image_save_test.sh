#!/usr/bin/env bash
# An image saved in one session and restored in another: its properties and
# pixels come back, its heap data survive garbage collection, it draws the
# same picture, can be changed, and destroying it leaves nothing. A buffer's
# READ gives an image whose DATA is the buffer's IMAGE_DATA.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[6,4]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,6,4], COLOR=[1,2,3]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
out=$(session "d = bytarr(3, 5, 3) & d[*] = bindgen(45) * 5b" \
  "im = OBJ_NEW('KWOgrImage', d, LOCATION=[1, 1], ORDER=1, BLEND_FUNCTION=[3, 4], TILE_COLOR=[9, 8, 7], CHANNEL='FFFF00'x, /REGISTER_PROPERTIES)" \
  "save, im, d, filename='img.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'img.sav'" "heap_gc" \
  "im->GetProperty, DATA=x, LOCATION=l, ORDER=o, BLEND_FUNCTION=bf, TILE_COLOR=tc, CHANNEL=ch, DIMENSIONS=dd" \
  "print, 'data ', array_equal(x, d), ' ', strjoin(strtrim(long([l, o, bf, tc, ch, dd]), 2), ' ')" \
  "print, 'props ', strjoin(strtrim(im->QueryProperty(['ORDER', 'TILE_COLOR', 'TRANSFORM_MODE']), 2), ' ')" \
  "$scene & m->Add, im & b->Draw, v & b->GetProperty, IMAGE_DATA=img" \
  "e = reverse(d, 3) & e[2, *, *] = 3 & print, 'drawn ', array_equal(img[*, 1:5, 1:3], e)" \
  "im->SetProperty, CHANNEL='FFFFFF'x, ORDER=0 & b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'changed ', array_equal(img[*, 1:5, 1:3], d)" \
  "obj_destroy, [b, v] & help, /heap")
reject "restore: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "properties back" "^data +1 1 1 0 1 3 4 9 8 7 16776960 5 3$" "$out"
expect "registered descriptors" "^props +1 1 1$" "$out"
expect "restored image draws" "^drawn +1$" "$out"
expect "changed after restore" "^changed +1$" "$out"
expect "nothing left" "# Object : 0" "$out"

# READ: the buffer's pixels as a new image; its DATA is IMAGE_DATA.
out=$(session "$scene & m->Add, OBJ_NEW('KWOgrImage', bindgen(3, 2, 2) * 9b, LOCATION=[3, 1])" \
  "b->Draw, v & b->GetProperty, IMAGE_DATA=img & r = b->Read() & r->GetProperty, DATA=rd, DIMENSIONS=rdd" \
  "print, 'read ', obj_class(r), ' ', array_equal(rd, img), ' ', size(rd, /type), ' ', strjoin(strtrim(long(rdd), 2), ' ')" \
  "m->Add, r & b->Draw, v & b->GetProperty, IMAGE_DATA=again & print, 'redrawn ', array_equal(again, img)")
expect "READ gives an image of IMAGE_DATA" "^read KWOGRIMAGE +1 +1 6 4$" "$out"
expect "the read image draws the same picture" "^redrawn +1$" "$out"
finish

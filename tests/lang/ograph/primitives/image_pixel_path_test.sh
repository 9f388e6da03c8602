#!/usr/bin/env bash
# KWOgrImage with RENDER_METHOD=1 copied to the buffer as pixels: drawn 1:1
# it equals the data exactly in every INTERLEAVE and at any LOCATION, also
# partly left of and below the viewport; ORDER mirrors the rows; a larger
# rectangle zooms each pixel; a rectangle larger than the viewport is cut to
# it with nearest samples; CHANNEL writes only its components; colour
# indices go through the palette; clip planes cut it as they cut the
# texture path; BLEND_FUNCTION blends as NumPy computes.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[12,8]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,12,8], COLOR=[40,80,120]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
data="d = bytarr(3,4,3) & d[*] = bindgen(36)*7b & bg = bytarr(3,12,8) & bg[0,*,*]=40 & bg[1,*,*]=80 & bg[2,*,*]=120"
draw="b->Draw, v & b->GetProperty, IMAGE_DATA=img"
pm="RENDER_METHOD=1"
# label|image|expected picture (an expression over d, bg)
cases=(
  "plain|OBJ_NEW('KWOgrImage', d, $pm)|e = bg & e[*,0:3,0:2] = d"
  "line interleave|OBJ_NEW('KWOgrImage', transpose(d,[1,0,2]), INTERLEAVE=1, $pm)|e = bg & e[*,0:3,0:2] = d"
  "plane interleave|OBJ_NEW('KWOgrImage', transpose(d,[1,2,0]), INTERLEAVE=2, $pm)|e = bg & e[*,0:3,0:2] = d"
  "location|OBJ_NEW('KWOgrImage', d, LOCATION=[5,4], $pm)|e = bg & e[*,5:8,4:6] = d"
  "left of the viewport|OBJ_NEW('KWOgrImage', d, LOCATION=[-2,-1], $pm)|e = bg & e[*,0:1,0:1] = d[*,2:3,1:2]"
  "order|OBJ_NEW('KWOgrImage', d, ORDER=1, $pm)|e = bg & e[*,0:3,0:2] = reverse(d, 3)"
  "zoomed|OBJ_NEW('KWOgrImage', d, LOCATION=[2,1], DIMENSIONS=[8,6], $pm)|e = bg & for i=0,7 do for j=0,5 do e[*,2+i,1+j] = d[*,i/2,j/2]"
  "cut to the viewport|OBJ_NEW('KWOgrImage', d, DIMENSIONS=[24,16], $pm)|e = bg & for i=0,11 do for j=0,7 do e[*,i,j] = d[*,i*4/24,j*3/16]"
  "red only|OBJ_NEW('KWOgrImage', d, CHANNEL='FF0000'x, $pm)|e = bg & e[0,0:3,0:2] = d[0,*,*]"
  "grey|OBJ_NEW('KWOgrImage', bindgen(4,3)*20b, $pm)|e = bg & for c=0,2 do e[c,0:3,0:2] = bindgen(1,4,3)*20b"
  "palette|OBJ_NEW('KWOgrImage', bindgen(4,3)*20b, PALETTE=OBJ_NEW('KWOgrPalette', bindgen(256), 255b-bindgen(256), bytarr(256)+9b), $pm)|e = bg & e[0,0:3,0:2] = bindgen(1,4,3)*20b & e[1,0:3,0:2] = 255b-bindgen(1,4,3)*20b & e[2,0:3,0:2] = 9b"
  "clip plane as the texture path cuts|OBJ_NEW('KWOgrImage', d, CLIP_PLANES=[-1,0,0,2], $pm)|t = OBJ_NEW('KWOgrImage', d, CLIP_PLANES=[-1,0,0,2]) & m->Add, t & $draw & e = img & m->Remove, t & obj_destroy, t & im->SetProperty, HIDE=0 & $draw & print, 'clip cut ', array_equal(e[*,0:1,0:2], bg[*,0:1,0:2]), array_equal(e[*,2:3,0:2], d[*,2:3,*])"
  "same as the texture path|OBJ_NEW('KWOgrImage', d, LOCATION=[3,2])|e = bg & e[*,3:6,2:4] = d"
)
stmts=("$scene & $data")
for c in "${cases[@]}"; do
  IFS='|' read -r label make expect_ <<<"$c"
  stmts+=("im = $make & m->Add, im & $draw & $expect_ & print, 'case $label ', array_equal(img, e) & m->Remove, im & obj_destroy, im")
done
out=$(session "${stmts[@]}")
for c in "${cases[@]}"; do
  IFS='|' read -r label make expect_ <<<"$c"
  expect "$label" "^case $label +1$" "$out"
done
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "the texture path's clip keeps columns 2 and 3" "^clip cut +1 +1$" "$out"

# BLEND_FUNCTION [0, 4]: ONE, ONE_MINUS_SRC_ALPHA over the background.
out=$(session "$scene" "a = bytarr(4,4,3) & a[*] = byte((bindgen(48) * 29) mod 251) & im = OBJ_NEW('KWOgrImage', a, BLEND_FUNCTION=[0,4], $pm) & m->Add, im & $draw" \
  "openw, u, /get_lun, 'blend.raw' & writeu, u, img & free_lun, u & openw, u, /get_lun, 'src.raw' & writeu, u, a & free_lun, u")
res=$(/usr/bin/python3 - <<'PY'
import numpy as np
img = np.fromfile("blend.raw", np.uint8).reshape(8, 12, 3).astype(float)
a = np.fromfile("src.raw", np.uint8).reshape(3, 4, 4).astype(float)
bg = np.array([40, 80, 120], float)
want = np.clip(a[..., :3] + bg * (1 - a[..., 3:] / 255), 0, 255)
err = np.abs(img[:3, :4] - want).max()
rest = np.abs(img[:, 4:] - bg).max()
print("ok" if err <= 1.01 and rest == 0 else f"blend difference {err}, background {rest}")
PY
)
same "$res" "ok" "BLEND_FUNCTION [0, 4] in the pixel path"
finish

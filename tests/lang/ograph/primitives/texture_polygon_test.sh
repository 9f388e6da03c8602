#!/usr/bin/env bash
# A polygon textured with a KWOgrImage: its pixels against the image with
# nearest sampling (each texel over 2 x 2 pixels, exact) and with
# TEXTURE_INTERP (bilinear, the one-piece texture repeating at its edges, NumPy, within 1); SUB_RECT maps
# only its part; ORDER mirrors the rows; a colour-index image goes through
# its palette and a changed palette is drawn next time; a new DATA is drawn;
# an image of five channels is refused and the polygon drawn untextured, and
# so is one whose SUB_RECT lies off the image.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[8,8]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,8,8], COLOR=[40,80,120]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
data="d = bytarr(3,4,4) & d[*] = byte((bindgen(48) * 37) mod 251)"
quad="[[0,0],[8,0],[8,8],[0,8]], TEXTURE_COORD=[[0,0],[1,0],[1,1],[0,1]], COLOR=[255,255,255]"
draw="b->Draw, v & b->GetProperty, IMAGE_DATA=img"
save() { echo "openw, u, /get_lun, '$1' & writeu, u, $2 & free_lun, u"; }
quiet() { grep -v 'Error initializing graphics device' <<<"$1"; }

out=$(session "$scene & $data & $(save tex.raw d)" \
  "im = OBJ_NEW('KWOgrImage', d) & p = OBJ_NEW('KWOgrPolygon', $quad, TEXTURE_MAP=im) & m->Add, p & $draw & $(save nearest.raw img)" \
  "e = bytarr(3,8,8) & for x=0,7 do for y=0,7 do e[*,x,y] = d[*,x/2,y/2] & print, 'nearest ', array_equal(img, e)" \
  "p->SetProperty, /TEXTURE_INTERP & $draw & $(save linear.raw img)" \
  "p->SetProperty, TEXTURE_INTERP=0 & im->SetProperty, SUB_RECT=[2,0,2,2] & $draw" \
  "e = bytarr(3,8,8) & for x=0,7 do for y=0,7 do e[*,x,y] = d[*,2+x/4,y/4] & print, 'sub rect ', array_equal(img, e)" \
  "im->SetProperty, SUB_RECT=[0,0,0,0], ORDER=1 & $draw" \
  "e = bytarr(3,8,8) & for x=0,7 do for y=0,7 do e[*,x,y] = d[*,x/2,3-y/2] & print, 'order ', array_equal(img, e)" \
  "im->SetProperty, ORDER=0, DATA=255b-d & $draw" \
  "e = bytarr(3,8,8) & for x=0,7 do for y=0,7 do e[*,x,y] = 255b-d[*,x/2,y/2] & print, 'new data ', array_equal(img, e)")
reject "no error" "^% " "$(quiet "$out")"
expect "nearest sampling is the image" "^nearest +1$" "$out"
expect "SUB_RECT maps its part" "^sub rect +1$" "$out"
expect "ORDER mirrors the rows" "^order +1$" "$out"
expect "new DATA is drawn" "^new data +1$" "$out"
res=$(/usr/bin/python3 - <<'PY'
import numpy as np
d = np.fromfile("tex.raw", np.uint8).reshape(4, 4, 3).astype(float)  # [row, col, rgb]
img = np.fromfile("linear.raw", np.uint8).reshape(8, 8, 3).astype(float)
c = (np.arange(8) + 0.5) / 8 * 4 - 0.5          # texel coordinate of each pixel centre
i0 = np.floor(c).astype(int) % 4                 # a one-piece texture repeats
i1 = (np.floor(c).astype(int) + 1) % 4
f = c - np.floor(c)
rows = d[i0] * (1 - f)[:, None, None] + d[i1] * f[:, None, None]
want = rows[:, i0] * (1 - f)[None, :, None] + rows[:, i1] * f[None, :, None]
err = np.abs(img - want).max()
print("ok" if err <= 1.01 else f"max difference {err}")
PY
)
same "$res" "ok" "TEXTURE_INTERP is bilinear"

# Colour indices through the image's palette; an edited palette is used at
# the next draw.
out=$(session "$scene" "pal = OBJ_NEW('KWOgrPalette', bindgen(256), 255b-bindgen(256), bytarr(256)+9b) & idx = [[0b,60],[120,240]]" \
  "im = OBJ_NEW('KWOgrImage', idx, PALETTE=pal) & p = OBJ_NEW('KWOgrPolygon', $quad, TEXTURE_MAP=im) & m->Add, p & $draw" \
  "print, 'palette ', strjoin(strtrim(fix(img[*,6,1]), 2), ' '), ' ', strjoin(strtrim(fix(img[*,1,6]), 2), ' ')" \
  "pal->SetRGB, 60, 1, 2, 3 & $draw & print, 'edited ', strjoin(strtrim(fix(img[*,6,1]), 2), ' ')")
reject "palette: no error" "^% " "$(quiet "$out")"
expect "indices through the palette" "^palette 60 195 9 120 135 9$" "$out"
expect "an edited palette rebuilds the texture" "^edited 1 2 3$" "$out"

# A SUB_RECT starting at or past the right or top edge holds no pixel of the
# image: no texture, the polygon in its COLOR, no error, and a SUB_RECT
# inside the image afterwards textures again.
out=$(session "$scene & $data" "im = OBJ_NEW('KWOgrImage', d) & p = OBJ_NEW('KWOgrPolygon', $quad, TEXTURE_MAP=im) & m->Add, p" \
  "foreach r, list([4,0,2,2], [0,4,2,2], [6,1,2,2], [1,9,3,3], [4,4,1,1]), i do begin & im->SetProperty, SUB_RECT=r & $draw & print, 'off edge ', strjoin(strtrim(fix(r), 2), ','), ' ', array_equal(img, bytarr(3,8,8)+255b) & endforeach" \
  "im->SetProperty, SUB_RECT=[3,3,1,1] & $draw & print, 'last texel ', array_equal(img[*,4,4], d[*,3,3])")
reject "off the edge: no error" "^% " "$(quiet "$out")"
[ "$(grep -c '^off edge .* 1$' <<<"$out")" = 5 ] || fail "each SUB_RECT off the image draws untextured: $out"
expect "a SUB_RECT inside textures again" "^last texel +1$" "$out"

# Five channels: the message once per draw, the polygon in its COLOR.
out=$(session "$scene" "im = OBJ_NEW('KWOgrImage', bytarr(5,4,4)+100b) & p = OBJ_NEW('KWOgrPolygon', $quad, TEXTURE_MAP=im) & m->Add, p & $draw" \
  "print, 'untextured ', array_equal(img, bytarr(3,8,8)+255b)")
expect "five channels refused" "Number of image channels cannot exceed 4" "$out"
expect "drawn untextured" "^untextured +1$" "$out"
finish

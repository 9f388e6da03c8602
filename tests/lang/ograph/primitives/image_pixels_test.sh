#!/usr/bin/env bash
# KWOgrImage pixels in a buffer whose view maps one data unit to one pixel:
# an image drawn 1:1 equals its data exactly in every INTERLEAVE, ORDER
# mirrors the rows, CHANNEL writes only its components, LOCATION and
# DIMENSIONS scale by whole pixels, SUB_RECT draws its part (the whole image
# when the rectangle lies past the edge), new DATA of the same size is drawn,
# and BLEND_FUNCTION mixes with the background as NumPy computes it.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[12,8]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,12,8], COLOR=[40,80,120]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
data="d = bytarr(3,4,3) & d[*] = bindgen(36)*7b & bg = bytarr(3,12,8) & bg[0,*,*]=40 & bg[1,*,*]=80 & bg[2,*,*]=120"
draw="b->Draw, v & b->GetProperty, IMAGE_DATA=img"
# label|image keywords or SetProperty|expected picture (an expression over d, bg)
cases=(
  "plain|OBJ_NEW('KWOgrImage', d)|e = bg & e[*,0:3,0:2] = d"
  "line interleave|OBJ_NEW('KWOgrImage', transpose(d,[1,0,2]), INTERLEAVE=1)|e = bg & e[*,0:3,0:2] = d"
  "plane interleave|OBJ_NEW('KWOgrImage', transpose(d,[1,2,0]), INTERLEAVE=2)|e = bg & e[*,0:3,0:2] = d"
  "order|OBJ_NEW('KWOgrImage', d, ORDER=1)|e = bg & e[*,0:3,0:2] = reverse(d, 3)"
  "location|OBJ_NEW('KWOgrImage', d, LOCATION=[5,4])|e = bg & e[*,5:8,4:6] = d"
  "scaled|OBJ_NEW('KWOgrImage', d, LOCATION=[2,1], DIMENSIONS=[8,6])|e = bg & for i=0,7 do for j=0,5 do e[*,2+i,1+j] = d[*,i/2,j/2]"
  "red only|OBJ_NEW('KWOgrImage', d, CHANNEL='FF0000'x)|e = bg & e[0,0:3,0:2] = d[0,*,*]"
  "green and blue|OBJ_NEW('KWOgrImage', d, CHANNEL='00FFFF'x)|e = bg & e[1:2,0:3,0:2] = d[1:2,*,*]"
  "sub rect|OBJ_NEW('KWOgrImage', d, SUB_RECT=[1,1,2,2], DIMENSIONS=[2,2])|e = bg & e[*,0:1,0:1] = d[*,1:2,1:2]"
  "sub rect clipped|OBJ_NEW('KWOgrImage', d, SUB_RECT=[2,1,10,10], DIMENSIONS=[2,2])|e = bg & e[*,0:1,0:1] = d[*,2:3,1:2]"
  "sub rect past the edge|OBJ_NEW('KWOgrImage', d, SUB_RECT=[10,0,2,2])|e = bg & e[*,0:3,0:2] = d"
  "grey|OBJ_NEW('KWOgrImage', bindgen(4,3)*20b)|e = bg & for c=0,2 do e[c,0:3,0:2] = bindgen(1,4,3)*20b"
  "float data as bytes|OBJ_NEW('KWOgrImage', float(d))|e = bg & e[*,0:3,0:2] = d"
  "hidden|OBJ_NEW('KWOgrImage', d, /HIDE)|e = bg"
  "moved model, 2-D|OBJ_NEW('KWOgrImage', d) & m->Translate, 2, 1, 0|e = bg & e[*,2:5,1:3] = d & m->Reset"
  "moved model, 3-D|OBJ_NEW('KWOgrImage', d, TRANSFORM_MODE=1) & m->Translate, 2, 1, 0|e = bg & e[*,2:5,1:3] = d & m->Reset"
  "turned model, 3-D|OBJ_NEW('KWOgrImage', d, TRANSFORM_MODE=1) & m->Rotate, [0,0,1], 90 & m->Translate, 6, 0, 0|e = bg & for x=3,5 do for y=0,3 do e[*,x,y] = d[*,y,5-x] & m->Reset"
  "interpolated 1:1|OBJ_NEW('KWOgrImage', d, /INTERPOLATE)|e = bg & e[*,0:3,0:2] = d"
  "one row|OBJ_NEW('KWOgrImage', d[*,*,0], /IMAGE_1D)|e = bg"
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

# New DATA of the same size is taken by the existing cache and drawn;
# a new size rebuilds it.
out=$(session "$scene & $data" "im = OBJ_NEW('KWOgrImage', d) & m->Add, im & $draw" \
  "im->SetProperty, DATA=255b-d & $draw & print, 'same size ', array_equal(img[*,0:3,0:2], 255b-d)" \
  "im->SetProperty, DATA=bytarr(3,5,2)+9b & $draw & print, 'new size ', array_equal(img[*,0:4,0:1], bytarr(3,5,2)+9b), ' ', array_equal(img[*,0:3,2], bg[*,0:3,2])")
expect "same size drawn" "^same size +1$" "$out"
expect "new size drawn" "^new size +1 +1$" "$out"

# One channel through a palette: indices become the palette's colours; an
# edited palette is drawn at the next draw; GREYSCALE shows the values.
out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[4,2]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,4,2]) & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
  "pal = OBJ_NEW('KWOgrPalette', bindgen(256), 255b-bindgen(256), bytarr(256)+7b) & d = [[0b,10,20,30],[40,50,60,70]]" \
  "im = OBJ_NEW('KWOgrImage', d, PALETTE=pal) & m->Add, im & $draw" \
  "print, 'palette ', array_equal(reform(img[0,*,*]), d), array_equal(reform(img[1,*,*]), 255b-d), array_equal(reform(img[2,*,*]), bytarr(4,2)+7b)" \
  "pal->SetRGB, 10, 1, 2, 3 & $draw & print, 'edited ', strjoin(strtrim(fix(img[*,1,0]), 2), ' ')" \
  "im->SetProperty, /GREYSCALE & $draw & print, 'grey ', array_equal(reform(img[1,*,*]), d)")
expect "indices through the palette" "^palette +1 +1 +1$" "$out"
expect "edited palette drawn" "^edited 1 2 3$" "$out"
expect "GREYSCALE values" "^grey +1$" "$out"

# A double-precision view transforms on the host: the same pixels.
out=$(session "$scene & $data" "v->SetProperty, /DOUBLE" \
  "im = OBJ_NEW('KWOgrImage', d, TRANSFORM_MODE=1) & m->Add, im & m->Translate, 2, 1, 0 & $draw" \
  "e = bg & e[*,2:5,1:3] = d & print, 'host 3-D ', array_equal(img, e)" \
  "im->SetProperty, TRANSFORM_MODE=0 & $draw & print, 'host 2-D ', array_equal(img, e)")
expect "host-side transform, 3-D" "^host 3-D +1$" "$out"
expect "host-side transform, 2-D" "^host 2-D +1$" "$out"

# Blending an RGBA image into the background against NumPy, and the pair
# of codes that blends nothing (one code 0) drawing the source.
save="openw, u, /get_lun, 'img.raw' & writeu, u, img & free_lun, u"
rgba="a = bytarr(4,4,3) & a[*] = (bindgen(48)*37b) & a[3,*,*] = [[0,64,128],[255,32,200],[10,90,160],[250,5,77]]"
for pair in "3,4" "1,1" "3,0" "6,2" "3,8"; do
  session "$scene & $rgba & im = OBJ_NEW('KWOgrImage', a, BLEND_FUNCTION=[$pair]) & m->Add, im & $draw & img = img[*,0:3,0:2] & $save" >/dev/null
  res=$(/usr/bin/python3 - "$pair" <<'PY'
import sys
import numpy as np
s, d = (int(x) for x in sys.argv[1].split(","))
img = np.fromfile("img.raw", np.uint8).reshape(3, 4, 3).astype(float)  # [y, x, c]
a = (np.arange(48, dtype=np.uint64) * 37 % 256).astype(np.uint8).reshape(3, 4, 4).astype(float)
a[:, :, 3] = np.array([0, 64, 128, 255, 32, 200, 10, 90, 160, 250, 5, 77]).reshape(3, 4)
src, alpha = a[:, :, :3] / 255, a[:, :, 3:] / 255
dst = np.broadcast_to(np.array([40, 80, 120]) / 255, src.shape)
def factor(code, src, dst, alpha):
    return {1: 1.0, 2: 0.0, 3: alpha, 4: 1 - alpha, 5: src, 6: dst, 7: 1 - src, 8: 1 - dst}[code]
if s and d:
    want = src * factor(s, src, dst, alpha) + dst * factor(d, src, dst, alpha)
else:
    want = src
want = np.clip(want, 0, 1) * 255
err = np.abs(img - want).max()
print("max error", err)
sys.exit(0 if err <= 1.01 else 1)
PY
) || fail "BLEND_FUNCTION [$pair]: $res"
done
# INTERPOLATE scales bilinearly: an image drawn twice its size against
# NumPy's bilinear samples at the pixel centres (edges clamped).
session "$scene & $data & im = OBJ_NEW('KWOgrImage', d, DIMENSIONS=[8,6], /INTERPOLATE) & m->Add, im & $draw & img = img[*,0:7,0:5] & $save" >/dev/null
res=$(/usr/bin/python3 - <<'PY'
import sys
import numpy as np
img = np.fromfile("img.raw", np.uint8).reshape(6, 8, 3).astype(float)
d = (np.arange(36, dtype=np.uint64) * 7 % 256).astype(float).reshape(3, 4, 3)  # [y, x, c]
def axis(n_out, n_in):
    u = (np.arange(n_out) + 0.5) * n_in / n_out - 0.5
    i0 = np.clip(np.floor(u).astype(int), 0, n_in - 1)
    i1 = np.clip(i0 + 1, 0, n_in - 1)
    f = np.clip(u - np.floor(u), 0, 1)
    f[u < 0] = 0
    return i0, i1, f
x0, x1, fx = axis(8, 4)
y0, y1, fy = axis(6, 3)
top = d[y0][:, x0] * (1 - fx)[None, :, None] + d[y0][:, x1] * fx[None, :, None]
bot = d[y1][:, x0] * (1 - fx)[None, :, None] + d[y1][:, x1] * fx[None, :, None]
want = top * (1 - fy)[:, None, None] + bot * fy[:, None, None]
err = np.abs(img - want).max()
print("max error", err)
sys.exit(0 if err <= 2.01 else 1)
PY
) || fail "INTERPOLATE against bilinear: $res"
finish

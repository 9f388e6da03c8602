#!/usr/bin/env bash
# Images on an indexed buffer (COLOR_MODEL=1): an index image shows each
# index as the buffer's colour-table entry, and IMAGE_DATA reads the indices
# back; a colour image is dithered to the table first: with colours near the
# table's entries every pixel reads back as NumPy's nearest table colour, and
# a grey ramp on a black-and-white table is spread over both indices so that
# its mean follows the ramp (not the threshold of the nearest colour).
# Drawn as textures or as pixels (RENDER_METHOD=1), and INTERPOLATE=1
# resamples before the indices are looked up.
. "$(dirname "$0")/../../lib/testlib.sh"
lib="$(cd "$(dirname "$0")/../lib" && pwd)"
cd "$work"

pal16="p = OBJ_NEW('KWOgrPalette', byte((bindgen(16)*53) mod 256), byte((bindgen(16)*97+30) mod 256), byte((bindgen(16)*151+60) mod 256))"
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[32,16], COLOR_MODEL=1, PALETTE=p) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,32,16], COLOR=0) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
save="b->Draw, v & b->GetProperty, IMAGE_DATA=img & p->GetProperty, RED_VALUES=r, GREEN_VALUES=g, BLUE_VALUES=bl"
dump() { echo "openw, u, /get_lun, '$1.raw' & writeu, u, img & free_lun, u & openw, u, /get_lun, '$1.lut' & writeu, u, byte(r), byte(g), byte(bl) & free_lun, u & openw, u, /get_lun, '$1.src' & writeu, u, d & free_lun, u"; }
# label|palette|image data|keywords|check
cases=(
  "indices|$pal16|d = byte((bindgen(20,10)*7) mod 16)||indices"
  "indices as pixels|$pal16|d = byte((bindgen(20,10)*5) mod 16)|RENDER_METHOD=1|indices"
  "near colours|$pal16|k = (bindgen(20,10)*11) mod 16 & p->GetProperty, RED_VALUES=r0, GREEN_VALUES=g0, BLUE_VALUES=b0 & d = bytarr(3,20,10) & e = (bindgen(20,10) mod 7) - 3 & d[0,*,*] = byte((fix(r0[k]) + e) > 0 < 255) & d[1,*,*] = byte((fix(g0[k]) - e) > 0 < 255) & d[2,*,*] = byte((fix(b0[k]) + e/2) > 0 < 255)||nearest"
  "near colours as pixels|$pal16|k = (bindgen(20,10)*3) mod 16 & p->GetProperty, RED_VALUES=r0, GREEN_VALUES=g0, BLUE_VALUES=b0 & d = bytarr(3,20,10) & d[0,*,*] = r0[k] & d[1,*,*] = g0[k] & d[2,*,*] = b0[k]|RENDER_METHOD=1|nearest"
  "grey ramp dithered|p = OBJ_NEW('KWOgrPalette', [0b,255b], [0b,255b], [0b,255b])|d = bytarr(3,32,16) & for c=0,2 do d[c,*,*] = byte(rebin(bindgen(32)*8, 32, 16))||dither"
  "indices interpolated|$pal16|d = byte([[0,4],[8,12]])|RENDER_METHOD=1, INTERPOLATE=1, DIMENSIONS=[5,5]|interp"
)
i=0
for c in "${cases[@]}"; do
  IFS='|' read -r label mkpal mk more check <<<"$c"
  out=$(session "$mkpal & $scene" "$mk & im = OBJ_NEW('KWOgrImage', d${more:+, $more}) & m->Add, im & $save" "$(dump case$i)" "print, 'drawn'")
  expect "$label: drawn" "^drawn" "$out"
  reject "$label: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
  i=$((i + 1))
done

printf '%s\n' "${cases[@]}" >cases.txt
res=$(PYTHONPATH="$lib" /usr/bin/python3 - <<'PY'
import numpy as np
from scale_rule import rule
for i, line in enumerate(open("cases.txt").read().splitlines()):
    label, check = line.split("|")[0], line.split("|")[-1]
    img = np.fromfile(f"case{i}.raw", np.uint8).reshape(16, 32)
    lut = np.fromfile(f"case{i}.lut", np.uint8)
    n = lut.size // 3
    lut = lut.reshape(3, n).T.astype(int)
    src = np.fromfile(f"case{i}.src", np.uint8)
    msg = "ok"
    if check in ("indices", "interp"):
        if check == "indices":
            k = src.reshape(10, 20)
        else:
            k = rule(src.reshape(2, 2, 1), 5, 5)[..., 0]
        hk, wk = k.shape
        # each index shown as its table colour reads back as the nearest entry
        d2 = ((lut[k][..., None, :] - lut[None, None]) ** 2).sum(-1)
        want = np.argmin(d2, axis=-1)
        if not np.array_equal(img[:hk, :wk], want):
            msg = f"indices differ at {np.argwhere(img[:hk, :wk] != want)[:3].tolist()}"
        elif np.any(img[hk:, :] != 0) or np.any(img[:, wk:] != 0):
            msg = "background is not index 0"
    elif check == "nearest":
        rgb = src.reshape(10, 20, 3).astype(int)
        want = np.argmin(((rgb[..., None, :] - lut[None, None]) ** 2).sum(-1), axis=-1)
        if not np.array_equal(img[:10, :20], want):
            msg = f"{int((img[:10, :20] != want).sum())} pixels not the nearest colour"
    else:
        rgb = src.reshape(16, 32, 3)
        levels = img.astype(float)  # 0 black, 1 white
        nearest = (rgb[..., 0] >= 128).astype(float)
        band = [(levels[:, x:x + 8].mean(), rgb[:, x:x + 8, 0].mean() / 255) for x in range(0, 32, 8)]
        if set(np.unique(img)) - {0, 1}:
            msg = "indices beyond the table"
        elif max(abs(a - b) for a, b in band) > 0.1:
            msg = f"dithered means {band}"
        elif np.array_equal(levels, nearest):
            msg = "the ramp was thresholded, not dithered"
    print(f"case {label} {msg}")
PY
)
for c in "${cases[@]}"; do
  IFS='|' read -r label _ <<<"$c"
  expect "$label" "^case $label ok$" "$res"
done
finish

#!/usr/bin/env bash
# KWOgrImage drawn as pixels (RENDER_METHOD=1) with INTERPOLATE=1 into a
# rectangle of another size is resampled, not zoomed: magnified both ways it
# is interpolated bilinearly, otherwise each pixel is the mean of the 2x2
# source pixels at its sample point. The pictures are judged against a NumPy
# version of that rule (float32 steps, truncated to bytes); outside the
# rectangle the background stays. The same size, or INTERPOLATE=0, copies or
# zooms the pixels as they are.
. "$(dirname "$0")/../../lib/testlib.sh"
lib="$(cd "$(dirname "$0")/../lib" && pwd)"
cd "$work"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[16,12]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,16,12], COLOR=[40,80,120]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
pm="RENDER_METHOD=1"
# label|channels|source width|height|LOCATION|DIMENSIONS|keywords|mode
# (mode: rule = resampled by the rule, zoom = nearest zoom, flip = rows
# mirrored before the rule)
cases=(
  "magnified rgb|3|4|3|1,2|9,7|INTERPOLATE=1|rule"
  "shrunk rgb|3|8|6|2,1|3,4|INTERPOLATE=1|rule"
  "wider and lower|3|4|6|0,3|10,3|INTERPOLATE=1|rule"
  "magnified grey|1|5|4|2,1|11,9|INTERPOLATE=1|rule"
  "magnified rgba|4|4|3|3,3|7,5|INTERPOLATE=1|rule"
  "one pixel wide|3|6|5|4,2|1,8|INTERPOLATE=1|rule"
  "same size|3|5|4|6,5|5,4|INTERPOLATE=1|rule"
  "order mirrors first|3|4|3|1,1|13,10|INTERPOLATE=1, ORDER=1|flip"
  "no interpolate zooms|3|4|3|0,0|8,6|INTERPOLATE=0|zoom"
)
stmts=("$scene")
i=0
for c in "${cases[@]}"; do
  IFS='|' read -r label ch w h loc dims more mode <<<"$c"
  if [ "$ch" = 1 ]; then mk="d = byte((bindgen($w,$h)*53+11) mod 256)"; else mk="d = byte((bindgen($ch,$w,$h)*37+5) mod 256)"; fi
  stmts+=("$mk & im = OBJ_NEW('KWOgrImage', d, LOCATION=[$loc], DIMENSIONS=[$dims], $pm, $more) & m->Add, im & b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, 'img$i.raw' & writeu, u, img & free_lun, u & openw, u, /get_lun, 'src$i.raw' & writeu, u, d & free_lun, u & m->Remove, im & obj_destroy, im")
  i=$((i + 1))
done
out=$(session "${stmts[@]}")
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"

printf '%s\n' "${cases[@]}" >cases.txt
res=$(PYTHONPATH="$lib" /usr/bin/python3 - <<'PY'
import numpy as np
from scale_rule import rule
bg = np.array([40, 80, 120], np.uint8)
for i, line in enumerate(open("cases.txt").read().splitlines()):
    label, ch, w, h, loc, dims, more, mode = line.split("|")
    ch, w, h = int(ch), int(w), int(h)
    lx, ly = map(int, loc.split(",")); dw, dh = map(int, dims.split(","))
    img = np.fromfile(f"img{i}.raw", np.uint8).reshape(12, 16, 3)
    src = np.fromfile(f"src{i}.raw", np.uint8).reshape(h, w, ch)
    if mode == "flip":
        src = src[::-1]
    if mode == "zoom":
        block = src[(np.arange(dh) * h) // dh][:, (np.arange(dw) * w) // dw]
    else:
        block = rule(src, dw, dh) if (dw, dh) != (w, h) else src
    rgb = np.repeat(block, 3, axis=2) if ch == 1 else block[..., :3]
    want = np.tile(bg, (12, 16, 1))
    want[ly:ly + dh, lx:lx + dw] = rgb[:12 - ly, :16 - lx]
    bad = np.argwhere(np.any(img != want, axis=2))
    if len(bad):
        y, x = bad[0]
        print(f"case {label}: {len(bad)} pixels differ, first at x={x} y={y}: {img[y, x]} want {want[y, x]}")
    else:
        print(f"case {label} ok")
PY
)
for c in "${cases[@]}"; do
  IFS='|' read -r label _ <<<"$c"
  expect "$label" "^case $label ok$" "$res"
done
finish

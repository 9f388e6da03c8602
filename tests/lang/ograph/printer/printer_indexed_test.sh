#!/usr/bin/env bash
# An indexed (COLOR_MODEL=1) printer: its bands are drawn in the palette's
# colours, go onto the page as indexed images whose table is the palette
# after the gamma table's red plane, and a band of only white entries is
# not sent.
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/../../lib/lpstub.sh"
export STUB_DEST=office STUB_MEDIA=a4
quiet() { grep -a '^% ' <<<"$1" | grep -v -e '^% KWOGRSRCDEST::INIT: Error initializing graphics device [A-Z]*\.$' \
  -e '^% KWOGRPRINTER::INIT: Error initializing graphics device [A-Z]*\.$'; }
scene="v = obj_new('KWOgrView', viewplane_rect=[0,0,1,1], color=0) & m = obj_new('KWOgrModel') & v->add, m & m->add, obj_new('KWOgrPolygon', [0.1,0.6,0.6,0.1], [0.1,0.1,0.5,0.5], color=1) & m->add, obj_new('KWOgrPolygon', [0.5,0.9,0.7], [0.6,0.6,0.9], color=3)"
pal="pal = obj_new('KWOgrPalette', [255,200,0,10], [255,0,0,220], [255,0,180,10])"
# The colours at the middle of the square, of the triangle and in a corner;
# then every colour covering more than 1000 pixels.
colours() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
h, w, _ = a.shape
print(*a[int(h * 0.7), int(w * 0.35)], *a[int(h * 0.25), int(w * 0.7)], *a[3, 3])
u, c = np.unique(a.reshape(-1, 3), axis=0, return_counts=True)
print(" ".join("%d,%d,%d" % tuple(x) for x in u[c > 1000]))
PY
}

for gamma in 0 1; do
  rm -f "$work/spool"/* "$work/log" "$work"/pg-*
  g=""
  [ "$gamma" = 1 ] && g="g = obj_new('KWOgrPalette', reverse(bindgen(256)), reverse(bindgen(256)), reverse(bindgen(256))) & p->setproperty, gamma=g"
  out=$(session "p = obj_new('KWOgrPrinter', print_quality=0, color_model=1)" "$pal" "p->setproperty, palette=pal" \
    "$scene" "$g" "p->draw, v" "p->newdocument" "print, 'done'")
  expect "done (gamma $gamma)" '^done$' "$out"
  same "$(quiet "$out")" "" "no messages (gamma $gamma)"
  pdf=$work/spool/job0.pdf
  list=$(pdfimages -list "$pdf" 2>/dev/null | tail -n +3)
  # 150 dots per inch on A4: 3 x 4 bands, of which the white ones stay out.
  n=$(wc -l <<<"$list")
  [ "$n" -ge 2 ] && [ "$n" -lt 12 ] || fail "only inked bands are sent (gamma $gamma: $n)"
  same "$(awk '$6 != "index"' <<<"$list" | wc -l)" 0 "indexed images (gamma $gamma)"
  pdftoppm -r 150 "$pdf" "$work/pg"
  got=$(colours "$work"/pg-*1.ppm)
  if [ "$gamma" = 0 ]; then
    same "$(head -1 <<<"$got")" "200 0 0 10 220 10 255 255 255" "palette colours printed"
    same "$(tail -1 <<<"$got")" "10,220,10 200,0,0 255,255,255" "nothing but palette colours"
  else
    same "$(head -1 <<<"$got")" "55 255 255 245 35 245 255 255 255" "palette through the gamma red plane"
  fi
done
finish

#!/usr/bin/env bash
# Three renderers of one scene: each composite reference scene written as
# EPS (rasterised by Ghostscript) and as PDF (rasterised by pdftoppm) puts
# ink where the buffer does (non-background masks equal on 99 % of pixels
# after one pixel of dilation). Vector output draws nothing for a volume:
# the volume scene's documents hold its view's background alone.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/lib/scenes.sh"
cd "$work"
for tool in gs pdftoppm; do
  command -v $tool >/dev/null || { echo "note: $tool missing: vector scenes skipped"; finish; }
done
pix="$scenes_lib/pixcmp.py"
# The picture's place on the PDF page (US letter at 72 dpi, picture centred).
crop() { /usr/bin/python3 -c "
from PIL import Image
Image.open('$1').convert('RGB').crop((18, 792 - 180 - $scenes_h, 18 + $scenes_w, 792 - 180)).save('$2')"; }

# Every pixel of a PNG is the colour R,G,B.
blank() { /usr/bin/python3 -c "
import sys, numpy as np
from PIL import Image
a = np.asarray(Image.open('$1').convert('RGB')).astype(int)
sys.exit(0 if (a == [$2]).all() else 1)"; }
judge() {
  if [ "$1" = volume ]; then
    blank "$2" 90,90,90 || fail "$1: $3 is not its view's background alone"
  else
    res=$(/usr/bin/python3 "$pix" ink "$1.buf.png" "$2") || fail "$1: $3 against the buffer: $res"
  fi
}

mapfile -t names < <(scenes_list)
for n in "${names[@]}"; do
  out=$(scenes_draw "$n" "$work")
  expect "$n: drawn" "^SCENE-DRAWN $n$" "$out"
  reject "$n: no message" "^% " "$out"
  /usr/bin/python3 "$pix" topng "$n.raw" $scenes_w $scenes_h "$n.buf.png"
  gs -q -dSAFER -dEPSCrop -sDEVICE=png16m -r72 -o "$n.gs.png" "$n.eps" >gs.log 2>&1 || fail "gs on $n.eps: $(head -c 300 gs.log)"
  judge "$n" "$n.gs.png" "EPS (Ghostscript)"
  pdftoppm -r 72 -png -singlefile "$n.pdf" "$n.page" >/dev/null 2>&1 || fail "pdftoppm on $n.pdf"
  crop "$n.page.png" "$n.pdf.png"
  judge "$n" "$n.pdf.png" "PDF (pdftoppm)"
done
finish

#!/usr/bin/env bash
# Dashed lines cut into vector output: a dashed polyline of 200 random
# points (whose pattern phase lands a hair short of a run's end, where a
# step would no longer move along the segment) is written to EPS and PDF
# and the session goes on; the dashes reach the file and the page shows
# the line. The time limit only guards against a hang.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
quiet() { grep -v -e 'Error initializing graphics device' -e '^% Loaded DLM'; }
view="v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,1,1]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
eps="c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[300,300]) & c->Draw, v, FILENAME='out.eps', /VECTOR, /POSTSCRIPT"
pdf="p = OBJ_NEW('KWOgrPDF', UNITS=0, DIMENSIONS=[300,300]) & p->AddPage & p->Draw, v & p->Save, 'out.pdf'"
random="m->Add, OBJ_NEW('KWOgrPolyline', randomu(262, 2, 200)"
# name|the polyline|the draw|whether its ink is judged (hairlines are
# rasterised too differently, solid or cut into pieces)
cases=(
  "random eps|$random, LINESTYLE=3)|$eps|0"
  "random pdf|$random, LINESTYLE=3)|$pdf|0"
  "thick random eps|$random, LINESTYLE=3, THICK=4)|$eps|1"
  "thick random pdf|$random, LINESTYLE=[4,'F0F0'X], THICK=4)|$pdf|1"
  "long eps|m->Add, OBJ_NEW('KWOgrPolyline', [0.01,0.99,0.02,0.98], [0.5,0.5,0.51,0.51] + 1e-9, LINESTYLE=1, THICK=4)|$eps|1"
)
# The ink of a page (pixels darker than mid-grey) of the file the draw wrote.
ink() {
  if [ -f out.eps ]; then
    gs -q -dSAFER -dEPSCrop -sDEVICE=png16m -r72 -o page.png out.eps >/dev/null 2>&1 || fail "$1: gs"
  else
    qpdf --check out.pdf >qpdf.txt 2>&1 || fail "$1: qpdf --check: $(cat qpdf.txt)"
    pdftoppm -r 72 -png -singlefile out.pdf page >/dev/null 2>&1 || fail "$1: pdftoppm"
  fi
  /usr/bin/python3 -c "
import numpy as np
from PIL import Image
print(int((np.asarray(Image.open('page.png').convert('L')) < 128).sum()))"
}
for row in "${cases[@]}"; do
  IFS='|' read -r name line draw judged <<<"$row"
  rm -f out.eps out.pdf
  solid=$(sed -E "s/LINESTYLE=(\[[^]]*\]|[0-9]+)/LINESTYLE=0/" <<<"$line")
  out=$(session "$view & $solid & $draw & print, 'written'" | quiet)
  expect "$name: solid written" "^written$" "$out"
  full=$(ink "$name solid")
  rm -f out.eps out.pdf
  out=$(session "$view & $line & $draw & print, 'written'" "print, 'usable ', 6 * 7" | quiet)
  expect "$name: written" "^written$" "$out"
  expect "$name: the session goes on" "^usable +42$" "$out"
  reject "$name: no message" "^% " "$out"
  dashed=$(ink "$name")
  # The dashes leave gaps: some of the solid line's ink, not all of it.
  ok=$(/usr/bin/python3 -c "print(int($full > 200 and 0.2 * $full < $dashed and ($judged == 0 or $dashed < 0.9 * $full)))")
  same "$ok" 1 "$name: dashes on the page (ink $dashed of the solid line's $full)"
done
finish

#!/usr/bin/env bash
# The EXTTEXTOUTW spacing of enhanced metafiles: each character advances by
# its glyph's width in the font the text is laid out in (read by fontTools
# from the same file), rounded along the run so that no error piles up.
. "$(dirname "$0")/../lib/testlib.sh"
lib="$(cd "$(dirname "$0")/../ddevices" && pwd)/lib"
cd "$work"
quiet() { grep -v 'Error initializing graphics device'; }
/usr/bin/python3 -c 'import fontTools' 2>/dev/null || { echo "skip: no fontTools"; finish; }

# name | font of the text object | size | text | font file family
cases="helvetica|Helvetica|12|Wiggle Hi|Arimo
bold|Helvetica*Bold|18|Mixed'+string(byte([206,169]))+'xy|Arimo:bold
courier|Courier|15|fixed width|Cousine
times|Times*Italic|21|AVATAR wave|Tinos:italic"
while IFS='|' read -r name font size text family; do
  file=$(fc-match -f '%{file}' "$family")
  [ -n "$file" ] || fail "$name: no file for $family"
  out=$(session "v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,400,300]) & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
    "f = OBJ_NEW('KWOgrFont', '$font', SIZE=$size) & m->Add, OBJ_NEW('KWOgrText', '$text', LOCATIONS=[20,150], FONT=f)" \
    "c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[400,300]) & c->Draw, v, FILENAME='$name.emf', /VECTOR & print, 'drawn'" | quiet)
  expect "$name drawn" '^drawn$' "$out"
  reject "$name: no message" '^% ' "$out"
  res=$(/usr/bin/python3 - "$lib" "$name.emf" "$file" "$size" <<'PY' 2>&1
import sys
sys.path.insert(0, sys.argv[1])
from emf import *
from fontTools.ttLib import TTFont
h, recs = load(sys.argv[2])
runs = [b for n, b in recs if n == 'EXTTEXTOUTW']
font = TTFont(sys.argv[3])
cmap, hmtx, upem = font.getBestCmap(), font['hmtx'], font['head'].unitsPerEm
em = int(sys.argv[4])
same, units_ok, got_all, want_all = True, True, [], []
for r in runs:
    x, y, s = text(r)
    dx = advances(r)
    want, pen = [], 0.0
    for ch in s:
        nxt = pen + hmtx[cmap[ord(ch)]][0] * em / upem
        want.append(round(nxt) - round(pen))
        pen = nxt
    units_ok = units_ok and len(dx) == len(s.encode('utf-16-le')) // 2
    same = same and dx == want
    got_all += dx
    want_all += want
print('one a unit', units_ok, len(runs))
print('advances', same, got_all, want_all)
PY
)
  expect "$name: one advance a unit" '^one a unit True' "$res"
  expect "$name: advances are the glyph widths" '^advances True' "$res"
done <<<"$cases"
finish

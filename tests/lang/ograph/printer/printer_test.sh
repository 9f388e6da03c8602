#!/usr/bin/env bash
# KWOgrPrinter on the PRINTER device against the stub CUPS clients: a
# document of two pages reaches `lp` once with its copies and title, its
# pages are the buffer's picture of the same view (bands, vector pages),
# blank bands are left out, landscape turns the page, a missing printer and
# a failing `lp` give their messages and leave the session usable.
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/../../lib/lpstub.sh"
here=$(cd "$(dirname "$0")" && pwd)
export STUB_DEST=office STUB_MEDIA=a4
# The devices still missing announce themselves once; nothing else may speak.
quiet() { grep -a '^% ' <<<"$1" | grep -v -e '^% KWOGRSRCDEST::INIT: Error initializing graphics device [A-Z]*\.$' \
  -e '^% KWOGRPRINTER::INIT: Error initializing graphics device [A-Z]*\.$'; }
scene="v = obj_new('KWOgrView', viewplane_rect=[0,0,1,1], color=[255,255,255]) & m = obj_new('KWOgrModel') & v->add, m & m->add, obj_new('KWOgrPolygon', [0.1,0.6,0.6,0.1], [0.1,0.1,0.5,0.5], color=[255,0,0]) & m->add, obj_new('KWOgrPolygon', [0.5,0.9,0.7], [0.6,0.6,0.9], color=[0,0,255])"
pages() { pdfinfo "$1" 2>&1 | sed -n 's/^Pages: *//p'; }
images() { pdfimages -list "$1" 2>/dev/null | tail -n +3; }

# Two pages, two copies: one job, the arguments through "--".
out=$(session "p = obj_new('KWOgrPrinter', print_quality=0, n_copies=2)" "$scene" \
  "p->draw, v" "p->newpage" "p->draw, v" "p->getproperty, name=nm, printer_name=pn, n_copies=c, dimensions=d" \
  "print, 'props ', nm, ' ', pn, c, d" "p->newdocument" \
  "b = obj_new('KWOgrBuffer', dimensions=d) & b->draw, v & b->getproperty, image_data=img" \
  "openw, 1, '$work/pic.raw' & writeu, 1, img & close, 1" "print, 'done'")
expect "done" '^done$' "$out"
same "$(quiet "$out")" "" "no messages"
expect "name from the printer, copies, 150 dpi A4" '^props office office +2 +1240\.00 +1753\.00$' "$out"
log=$(grep '^lp ' "$work/log")
same "$(wc -l <<<"$log")" 1 "one job"
expect "lp arguments" "^lp -d office -n 2 -o print-quality=3 -t KWOGr2Document -- $work/tmp/kwo_print" "$log"
pdf=$work/spool/job0.pdf
same "$(pages "$pdf")" 2 "two pages"
expect "title" '^Title: +KWOGr2Document$' "$(pdfinfo "$pdf")"
expect "A4 portrait" '^Page size: +595.276 x 841.89 pts' "$(pdfinfo "$pdf")"
same "$(ls "$work/tmp")" "" "temporary PDF removed"
# Bands of at most 512 x 512, one colour table each.
same "$(images "$pdf" | awk '$4 > 512 || $5 > 512' | wc -l)" 0 "bands within 512 x 512"
same "$(images "$pdf" | awk '$6 != "index"' | wc -l)" 0 "few colours go as indexed images"
pdftoppm -r 150 -f 2 -l 2 "$pdf" "$work/band"
/usr/bin/python3 "$here/page_check.py" "$work"/band-*2.ppm "$work/pic.raw" 1240 1753 || fail "band page equals the buffer picture"

# A picture in one corner: the blank bands are not sent; VECTOR writes no image.
rm -f "$work/spool"/* "$work/log"
small="v = obj_new('KWOgrView', viewplane_rect=[0,0,1,1], color=[255,255,255]) & m = obj_new('KWOgrModel') & v->add, m & m->add, obj_new('KWOgrPolygon', [0.05,0.2,0.2,0.05], [0.05,0.05,0.2,0.2], color=[0,160,0])"
out=$(session "p = obj_new('KWOgrPrinter', print_quality=0)" "$small" "p->draw, v" "p->newpage" "p->draw, v, /vector" \
  "p->newdocument" "b = obj_new('KWOgrBuffer', dimensions=[1240,1753]) & b->draw, v & b->getproperty, image_data=img" \
  "openw, 1, '$work/small.raw' & writeu, 1, img & close, 1" "print, 'done'")
expect "done" '^done$' "$out"
same "$(quiet "$out")" "" "no messages (corner)"
pdf=$work/spool/job0.pdf
same "$(pages "$pdf")" 2 "band page and vector page"
same "$(images "$pdf" | awk '$1 == 1' | wc -l)" 1 "only the inked band is sent"
same "$(images "$pdf" | awk '$1 == 2' | wc -l)" 0 "the vector page has no image"
pdftoppm -r 150 "$pdf" "$work/small"
/usr/bin/python3 "$here/page_check.py" "$work"/small-*1.ppm "$work/small.raw" 1240 1753 || fail "corner band page"
/usr/bin/python3 "$here/page_check.py" "$work"/small-*2.ppm "$work/small.raw" 1240 1753 || fail "vector page"

# Landscape turns the page and the drawable; a gamma palette maps the colours.
rm -f "$work/spool"/* "$work/log"
out=$(session "p = obj_new('KWOgrPrinter', print_quality=0, /landscape)" "$scene" \
  "g = obj_new('KWOgrPalette', reverse(bindgen(256)), reverse(bindgen(256)), reverse(bindgen(256)))" \
  "p->setproperty, gamma=g & p->draw, v" "p->getproperty, landscape=l, dimensions=d, units=u" \
  "print, 'land ', strjoin(strtrim(string([l, d, u]), 2), ' ')" \
  "p->newdocument" "print, 'done'")
expect "done" '^done$' "$out"
same "$(quiet "$out")" "" "no messages (landscape)"
expect "landscape drawable" '^land 1\.0+ 1753\.00 1240\.00 0\.0+$' "$out"
pdf=$work/spool/job0.pdf
expect "landscape page" '^Page size: +841.89 x 595.276 pts' "$(pdfinfo "$pdf")"
pdftoppm -r 150 "$pdf" "$work/land"
got=$(/usr/bin/python3 - "$work"/land-*1.ppm <<'PY'
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
h, w, _ = a.shape
# The red square's middle (x 0.35, y 0.3 of the page) and the white corner, inverted.
print(*a[int(h * 0.7), int(w * 0.35)], *a[3, w - 4])
PY
)
same "$got" "0 255 255 0 0 0" "gamma palette applied to the printed colours"

# A gamma palette of 16 entries is refused at the draw, which prints without it.
rm -f "$work/spool"/* "$work/log"
out=$(session "p = obj_new('KWOgrPrinter', print_quality=0)" "$scene" \
  "g = obj_new('KWOgrPalette', bindgen(16), bindgen(16), bindgen(16)) & p->setproperty, gamma=g" \
  "p->draw, v" "p->newdocument" "print, 'done'")
expect "16-entry gamma" '^% KWOGRPRINTER::DRAW: GAMMA Palette must have 256 elements\.$' "$out"
expect "done after gamma refusal" '^done$' "$out"
same "$(pages "$work/spool/job0.pdf")" 1 "printed without gamma"

# No default printer; a failing lp.
out=$(STUB_DEST= session "p = obj_new('KWOgrPrinter')" "print, 'valid', obj_valid(p)" "print, 'alive', 1 + 1")
expect "no printer" '^% KWOGRPRINTER::INIT: Unable to retrieve default printer information\.$' "$out"
expect "no object" '^valid +0$' "$out"
expect "session usable" '^alive +2$' "$out"
rm -f "$work/log"
out=$(STUB_LP_FAIL=1 session "p = obj_new('KWOgrPrinter', print_quality=2)" "$scene" "v->setproperty, dimensions=[200,200]" \
  "p->draw, v" "p->newdocument" "print, 'alive', 1 + 1")
expect "medium quality asked of lp" "^lp -d office -o print-quality=4 -t KWOGr2Document -- " "$(cat "$work/log")"
expect "lp failure" '^% lp: The printer or class does not exist\.$' "$out"
expect "session usable after lp" '^alive +2$' "$out"
same "$(ls "$work/tmp")" "" "temporary PDF removed after a failed job"

# OBJ_DESTROY prints the open document; one still open at exit is discarded.
rm -f "$work/spool"/* "$work/log"
out=$(session "p = obj_new('KWOgrPrinter', print_quality=0)" "$scene" "v->setproperty, dimensions=[100,100]" \
  "p->draw, v" "obj_destroy, p" "print, 'jobs', n_elements(file_search('$work/spool/*'))")
expect "destroyed printer prints" '^jobs +1$' "$out"
rm -f "$work/spool"/* "$work/log"
out=$(session "p = obj_new('KWOgrPrinter', print_quality=0)" "$scene" "v->setproperty, dimensions=[100,100]" \
  "p->draw, v" "print, 'leaving'")
expect "left with an open document" '^leaving$' "$out"
reject "nothing printed at exit" '^lp ' "$(cat "$work/log")"
same "$(ls "$work/tmp")$(ls "$work/spool")" "" "no file left at exit"
finish

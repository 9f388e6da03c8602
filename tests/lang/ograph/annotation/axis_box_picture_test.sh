#!/usr/bin/env bash
# The box style (TICKLAYOUT 2) of a calendar axis with two TICKUNITS levels,
# EXTEND without EXACT: within the boxes the ink is the box lines across the
# whole extended axis, each level's separators at its major ticks and one
# pair of end caps per level at the axis ends; the second level has no caps
# of its own beside its first and last ticks (ink masks against a picture
# drawn with PIL, pixcmp.py).
. "$(dirname "$0")/../../lib/testlib.sh"
pix="$(cd "$(dirname "$0")/.." && pwd)/lib/pixcmp.py"
cd "$work"

# Days and months of 20 January to 10 March 2021, the view 40 days wide.
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[400,300]) & v = OBJ_NEW('KWOgrView', COLOR=[0,0,0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
axis="a = OBJ_NEW('KWOgrAxis', 0, RANGE=[2459234.75d, 2459283.5d], TICKUNITS=['Days', 'Months'], TICKLAYOUT=2, /EXTEND, TICKLEN=0.05, COLOR=[255,255,255], /NOTEXT) & a->SetProperty, XCOORD_CONV=[-2459257.5d/40, 1d/40] & m->Add, a"
save="b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, 'img.raw' & writeu, u, img & free_lun, u"
geom="a->GetProperty, TICKVALUES=tv, CRANGE=cr & print, 'geom ' + strjoin(string([cr, tv], format='(G0.17)'), ' ')"
out=$(session "$scene & $axis" "$save" "$geom")
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
g=$(sed -n 's/^geom //p' <<<"$out")
[ -n "$g" ] || fail "no geometry"
/usr/bin/python3 "$pix" topng img.raw 400 300 got.png

# The box rows are the picture's three lines across the axis (the level-0
# line, the boundary between the levels, the outer edge of level 1); the
# rest of the reference follows from CRANGE, the day ticks and the first
# days of the months, whose Julian dates come from Python's datetime.
res=$(/usr/bin/python3 - "$g" <<'PY'
import sys
from datetime import date
import numpy as np
from PIL import Image, ImageDraw
g = [float(x) for x in sys.argv[1].split()]
lo, hi, days = g[0], g[1], g[2:]
jd = lambda d: d.toordinal() + 1721424.5
months = [jd(date(2021, 2, 1)), jd(date(2021, 3, 1))]
px = lambda t: ((t - 2459257.5) / 40 + 1) / 2 * 400
got = np.asarray(Image.open("got.png").convert("L")) > 0  # row 0 at the top
long_rows = [r for r in range(300) if got[r].sum() > 200]
if len(long_rows) != 3:
    print("box lines at rows", long_rows)
    sys.exit(1)
top, mid, bottom = long_rows  # rows from the top: level 0 lies between top and mid
ref = Image.new("L", (400, 300))
dr = ImageDraw.Draw(ref)
for r in long_rows:
    dr.line([(px(lo), r), (px(hi), r)], fill=255)
for t in [lo, hi] + days:
    dr.line([(px(t), top), (px(t), mid)], fill=255)
for t in [lo, hi] + months:
    dr.line([(px(t), mid), (px(t), bottom)], fill=255)
# Only the boxes are judged, from the axis line down (the tick marks stand
# above it), with a margin of dark pixels at the sides and below.
box = (int(px(lo)) - 4, top, int(px(hi)) + 5, bottom + 3)
Image.fromarray((got * 255).astype(np.uint8)).crop(box).save("band.png")
ref.crop(box).save("ref.png")
# Caps at the first and last month less and more the extension would lie
# here, clear of every other line of the level.
x = 0.025 * (hi - lo) / 1.05
for t in (months[0] - x, months[-1] + x):
    c = int(round(px(t)))
    if got[mid + 2:bottom - 1, c - 1:c + 2].any():
        print(f"level 1 inked at column {c} beside its first or last tick")
        sys.exit(1)
print("ok")
PY
) || fail "box rows: $res"
res=$(/usr/bin/python3 "$pix" ink band.png ref.png 0.999) || fail "box style ink: $res"
finish

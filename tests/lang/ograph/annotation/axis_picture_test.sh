#!/usr/bin/env bash
# KWOgrAxis drawn into a buffer: the axis line, major and minor ticks are
# where NumPy puts them from the axis's own TICKVALUES, CRANGE, MINOR and the
# TICKDIR/DIRECTION/EXTEND rules (ink masks against a picture drawn with
# PIL); labels and the title add ink on the TEXTPOS side only; NOTEXT and a
# destination of QUALITY 0 draw no text.
. "$(dirname "$0")/../../lib/testlib.sh"
pix="$(cd "$(dirname "$0")/.." && pwd)/lib/pixcmp.py"
cd "$work"
lows=()

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[400,300]) & v = OBJ_NEW('KWOgrView', COLOR=[0,0,0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
save="b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, 'img.raw' & writeu, u, img & free_lun, u"
geom="a->GetProperty, TICKVALUES=tv, CRANGE=cr, MINOR=mn & print, 'geom ' + strjoin(string([cr, mn, tv], format='(G0.17)'), ' ')"

# expected DIR TICKDIR LOC TICKLEN SUBTICKLEN GEOM -> ref.png: the segments
# of the rules drawn one pixel wide.
expected() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
import numpy as np
from PIL import Image, ImageDraw
d, td, loc, tl, stl = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
g = np.array([float(x) for x in sys.argv[6].split()])
lo, hi, minor, ticks = g[0], g[1], int(g[2]), g[3:]
t0, t1 = {0: (0, tl), 1: (-tl, 0), 2: (-tl / 2, tl / 2)}[td]
im = Image.new("RGB", (400, 300))
dr = ImageDraw.Draw(im)
def seg(a0, c0, a1, c1):
    p = [(a0, c0), (a1, c1)] if d == 0 else [(c0, a0), (c1, a1)]
    xy = [((x + 1) / 2 * 400, 300 - (y + 1) / 2 * 300) for x, y in p]
    dr.line(xy, fill=(255, 255, 255), width=1)
seg(lo, loc, hi, loc)
for t in ticks:
    seg(t, loc + t0, t, loc + t1)
step = ticks[1] - ticks[0]
for a, b in zip(ticks, ticks[1:]):
    for q in a + (b - a) * np.arange(1, minor + 1) / (minor + 1):
        seg(q, loc + stl * t0, q, loc + stl * t1)
im.save("ref.png")
PY
}

# DIRECTION TICKDIR EXTEND LOCATION(across) TICKLEN
while read -r d td ext loc tl; do
  locv=$([ "$d" = 0 ] && echo "[0, $loc]" || echo "[$loc, 0]")
  out=$(session "$scene & a = OBJ_NEW('KWOgrAxis', $d, RANGE=[-0.8, 0.8], LOCATION=$locv, TICKLEN=$tl, TICKDIR=$td, EXTEND=$ext, /NOTEXT, COLOR=[255,255,255]) & m->Add, a" "$geom" "$save")
  reject "no error ($d $td $ext)" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
  g=$(sed -n 's/^geom //p' <<<"$out")
  [ -n "$g" ] || fail "no geometry ($d $td $ext)"
  expected "$d" "$td" "$loc" "$tl" 0.5 "$g"
  /usr/bin/python3 "$pix" topng img.raw 400 300 got.png
  res=$(/usr/bin/python3 "$pix" ink got.png ref.png 0.995) || fail "axis $d tickdir $td extend $ext: $res"
done <<'CASES'
0 0 0 -0.5 0.1
0 1 0 0.3 0.1
0 2 1 0 0.2
1 0 0 -0.5 0.1
1 1 1 0.2 0.15
CASES

# Labels and title: ink on the label side of an X axis, none on the other.
side() {
  /usr/bin/python3 - <<'PY'
import sys
import numpy as np
a = np.fromfile("img.raw", dtype=np.uint8).reshape(300, 400, 3).any(axis=2)
y0 = 150  # the axis line at y = 0 (row 0 at the bottom)
print(int(a[y0 + 15:].sum()), int(a[:y0 - 15].sum()))
PY
}
for tp in 0 1; do
  out=$(session "$scene & a = OBJ_NEW('KWOgrAxis', 0, RANGE=[-0.8, 0.8], TICKLEN=0.05, TEXTPOS=$tp, TITLE=OBJ_NEW('KWOgrText', 'Title'), COLOR=[255,255,255]) & m->Add, a" "$save")
  read -r above below <<<"$(side)"
  if [ "$tp" = 1 ]; then [ "$above" -gt 200 ] && [ "$below" -eq 0 ] || fail "TEXTPOS 1: ink above $above below $below"
  else [ "$below" -gt 200 ] && [ "$above" -eq 0 ] || fail "TEXTPOS 0: ink above $above below $below"; fi
done
for q in "a->SetProperty, /NOTEXT" "b->SetProperty, QUALITY=0"; do
  session "$scene & a = OBJ_NEW('KWOgrAxis', 0, RANGE=[-0.8, 0.8], TICKLEN=0.05, TITLE=OBJ_NEW('KWOgrText', 'Title'), COLOR=[255,255,255]) & m->Add, a & $q" "$save" >/dev/null
  read -r above below <<<"$(side)"
  [ "$above" -eq 0 ] && [ "$below" -eq 0 ] || fail "$q: text drawn (ink above $above below $below)"
done

# A second TICKUNITS level puts its labels beyond the first level's.
for units in "'Days'" "['Days', 'Months']"; do
  session "$scene & a = OBJ_NEW('KWOgrAxis', 0, RANGE=[2459248.5d, 2459272.5d], TICKUNITS=$units, LOCATION=[2459260.5d, 0], TICKLEN=0.05, COLOR=[255,255,255]) & a->SetProperty, XCOORD_CONV=[-2459260.5d/15, 1d/15] & m->Add, a" "$save" >/dev/null
  low=$(/usr/bin/python3 -c "import numpy as n; a=n.fromfile('img.raw',dtype=n.uint8).reshape(300,400,3).any(axis=2); r=n.nonzero(a.any(axis=1))[0]; print(r.min())")
  lows+=("$low")
done
[ "${lows[1]}" -lt "$((lows[0] - 5))" ] || fail "second level not below the first: lowest ink rows ${lows[*]}"

# GETTEXTDIMENSIONS of an axis: its labels, then wider with a long title.
out=$(session "$scene & a = OBJ_NEW('KWOgrAxis', 0, RANGE=[-0.8, 0.8]) & m->Add, a" \
  "d1 = b->GetTextDimensions(a) & a->SetProperty, TITLE=OBJ_NEW('KWOgrText', 'A much longer title of the axis')" \
  "d2 = b->GetTextDimensions(a) & print, 'dims ', d1[0] gt 1 and d1[1] gt 0, d2[1] gt d1[1], d2[2] eq 0")
expect "text dimensions" "^dims +1 +1 +1$" "$out"
finish

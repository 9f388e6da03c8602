#!/usr/bin/env bash
# Text drawn into a buffer: TrueType glyphs where the location and the
# font's own metrics (read with fontTools from the same Arimo file) put
# them, alignment moving the ink by the advance sums, vector-font strokes,
# UTF-8 and !Z text, a text in a rotated model, on-glass text, filled
# backgrounds, formatting, and GETTEXTDIMENSIONS
# against the advance sums and the direct-graphics width of the same font.
. "$(dirname "$0")/../lib/testlib.sh"
pix="$(cd "$(dirname "$0")" && pwd)/lib/pixcmp.py"
cd "$work"
arimo=/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[400,300]) & v = OBJ_NEW('KWOgrView', COLOR=[0,0,0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
save="b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, 'img.raw' & writeu, u, img & free_lun, u"
clean() { grep -v 'Error initializing graphics device' <<<"$1"; }

# The ink box of img.raw: left right bottom top in pixels (y up), or "none".
inkbox() {
  /usr/bin/python3 - <<'PY'
import numpy as np
a = np.fromfile("img.raw", dtype=np.uint8).reshape(300, 400, 3)
ink = a.max(axis=2) > 60
if not ink.any():
    print("none")
else:
    ys, xs = np.nonzero(ink)
    print(xs.min(), xs.max() + 1, ys.min(), ys.max() + 1)
PY
}

# What Arimo's tables say of a string at an em of E pixels: the advance sum,
# the ink left and right from the pen start, the ink top above the baseline.
metrics() {
  /usr/bin/python3 - "$arimo" "$1" "$2" <<'PY'
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1]); text = sys.argv[2]; em = float(sys.argv[3])
upm = f["head"].unitsPerEm; cmap = f.getBestCmap(); hmtx = f["hmtx"]; glyf = f["glyf"]
names = [cmap[ord(c)] for c in text]
pen, left, right, top = 0, None, None, 0
for n in names:
    g = glyf[n]
    if g.numberOfContours:
        l, r = pen + g.xMin, pen + g.xMax
        left = l if left is None else min(left, l)
        right = r if right is None else max(right, r)
        top = max(top, g.yMax)
    pen += hmtx[n][0]
k = em / upm
print(f"{pen * k:.3f} {left * k:.3f} {right * k:.3f} {top * k:.3f}")
PY
}
near() { /usr/bin/python3 -c "import sys; a, b, t = map(float, sys.argv[1:]); sys.exit(abs(a - b) > t)" "$1" "$2" "$3"; }

# Arimo 16 points on a 96 dpi screen: an em of 64/3 pixels; the location
# (0, 0) is pixel (200, 150) of the default view.
em=21.3333333
text="t = OBJ_NEW('KWOgrText', 'Hello world', COLOR=[255,255,255], FONT=OBJ_NEW('KWOgrFont', 'Arimo', SIZE=16)"
read -r adv inkl inkr inkt <<<"$(metrics 'Hello world' $em)"
# Both render methods: the FreeType image (0) and the engine's glyph
# triangles (1).
declare -A left
for rm in 0 1; do
  for a in 0 0.5 1; do
    out=$(session "$scene" "$text, LOCATIONS=[0, 0], ALIGNMENT=$a, RENDER_METHOD=$rm) & m->Add, t" "$save")
    reject "drawn at ALIGNMENT $a, RENDER_METHOD $rm: no error" "^% " "$(clean "$out")"
    read -r l r bot top <<<"$(inkbox)"
    [ "$l" != none ] || { fail "ALIGNMENT $a, RENDER_METHOD $rm: no ink"; continue; }
    left[$a]=$l
    pen=$(/usr/bin/python3 -c "print(200 - $a * $adv)")
    what="ALIGNMENT $a, RENDER_METHOD $rm"
    near "$l" "$(/usr/bin/python3 -c "print($pen + $inkl)")" 1.5 || fail "$what: ink left $l, pen $pen + $inkl"
    near "$r" "$(/usr/bin/python3 -c "print($pen + $inkr)")" 1.5 || fail "$what: ink right $r, pen $pen + $inkr"
    near "$bot" 150 1 || fail "$what: ink bottom $bot is not the baseline 150"
    near "$top" "$(/usr/bin/python3 -c "print(150 + $inkt)")" 1.5 || fail "$what: ink top $top"
  done
  near "$((left[0] - left[1]))" "$adv" 1.5 || fail "RENDER_METHOD $rm: ALIGNMENT 1 moves the ink by the advance sum $adv"
  /usr/bin/python3 "$pix" topng img.raw 400 300 "right$rm.png" >/dev/null
done
cp right0.png right.png
# The image is smoothed, the triangles are not: the two masks differ in
# edge pixels only.
res=$(/usr/bin/python3 "$pix" ink right0.png right1.png 0.97) || fail "image and triangle text cover the same: $res"

# VERTICAL_ALIGNMENT 1 puts the top of the cell at the location: the ink
# moves down by the ascent, more than the ink top and at most an em.
out=$(session "$scene" "$text, LOCATIONS=[0, 0], VERTICAL_ALIGNMENT=1) & m->Add, t" "$save")
read -r l r bot top <<<"$(inkbox)"
/usr/bin/python3 -c "import sys; d = 150 + $inkt - $top; sys.exit(not ($inkt <= d <= $em))" ||
  fail "VERTICAL_ALIGNMENT 1: ink $bot..$top against the location 150"

# The same picture twice is the same ink (ink masks), and a text moved by
# LOCATIONS moves its ink: a different mask.
session "$scene" "$text, LOCATIONS=[0, 0], ALIGNMENT=1) & m->Add, t" "$save" >/dev/null
/usr/bin/python3 "$pix" topng img.raw 400 300 again.png >/dev/null
res=$(/usr/bin/python3 "$pix" ink right.png again.png) || fail "the same text draws the same ink: $res"
session "$scene" "$text, LOCATIONS=[0, 0.3], ALIGNMENT=1) & m->Add, t" "$save" >/dev/null
/usr/bin/python3 "$pix" topng img.raw 400 300 moved.png >/dev/null
/usr/bin/python3 "$pix" ink right.png moved.png >/dev/null && fail "a moved text must not give the same ink"

# Vector font 5 draws strokes: ink in the cell right of the location
# (pixel 40, 75), the descender of the y below it.
out=$(session "$scene" "t = OBJ_NEW('KWOgrText', 'Hershey', COLOR=[255,0,0], LOCATIONS=[-0.8,-0.5], FONT=OBJ_NEW('KWOgrFont', 'Hershey*5', SIZE=18)) & m->Add, t" "$save")
reject "vector font: no error" "^% " "$(clean "$out")"
read -r l r bot top <<<"$(inkbox)"
[ "$l" != none ] || fail "vector font: no ink"
[ "$l" != none ] && { /usr/bin/python3 -c "import sys; sys.exit(not (38 <= $l <= 46 and 60 <= $bot <= 75 and $r > 120 and $top < 110))" ||
  fail "vector font: ink box $l $r $bot $top"; }

# UTF-8 and !Z give the same glyphs; a text in a rotated model turns its ink.
k=0
for s in "'caf'+string(byte([195,169]))" "'caf!Z(e9)'"; do
  session "$scene" "t = OBJ_NEW('KWOgrText', $s, /ENABLE_FORMATTING, COLOR=[255,255,255], FONT=OBJ_NEW('KWOgrFont', 'Arimo', SIZE=24)) & m->Add, t" "$save" >/dev/null
  /usr/bin/python3 "$pix" topng img.raw 400 300 "cafe$((++k)).png" >/dev/null
done
read -r l r bot top <<<"$(inkbox)"
read -r cadv _ _ _ <<<"$(metrics "café" 32)"
near "$((r - l))" "$cadv" 3 || fail "!Z(e9) text: ink width $((r - l)) against the advance sum $cadv"
res=$(/usr/bin/python3 "$pix" ink cafe1.png cafe2.png) || fail "UTF-8 and !Z draw the same: $res"
session "$scene" "$text) & m->Add, t & m->Rotate, [0,0,1], 90" "$save" >/dev/null
read -r l r bot top <<<"$(inkbox)"
/usr/bin/python3 -c "import sys; sys.exit(not ($top - $bot > 2 * ($r - $l) and 196 <= $r <= 202 and $bot >= 149))" ||
  fail "rotated by 90 degrees: ink box $l $r $bot $top"

# ONGLASS keeps the text facing the screen in a model tilted 60 degrees
# about x; without it the ink is squashed to half its height.
heights=()
for g in 0 1; do
  session "$scene" "$text, LOCATIONS=[-0.5, 0], ONGLASS=$g) & m->Add, t & m->Rotate, [1,0,0], 60" "$save" >/dev/null
  read -r l r bot top <<<"$(inkbox)"
  heights+=($((top - bot)))
done
session "$scene" "$text, LOCATIONS=[-0.5, 0]) & m->Add, t" "$save" >/dev/null
read -r l r bot top <<<"$(inkbox)"
flat=$((top - bot))
near "${heights[1]}" "$flat" 1 || fail "on glass: ink height ${heights[1]}, facing the screen $flat"
near "${heights[0]}" "$(/usr/bin/python3 -c "print($flat / 2)")" 1.5 || fail "tilted: ink height ${heights[0]}, half of $flat"

# FILL_BACKGROUND with FILL_COLOR fills the cell behind the glyphs; ENABLE_FORMATTING
# turns !U into a raised level instead of two more characters.
session "$scene" "$text, LOCATIONS=[0, 0], /FILL_BACKGROUND, FILL_COLOR=[0,0,255]) & m->Add, t" "$save" >/dev/null
blue=$(/usr/bin/python3 -c "
import numpy as np
a = np.fromfile('img.raw', dtype=np.uint8).reshape(300, 400, 3).astype(int)
m = (a[..., 2] > 200) & (a[..., 0] < 60)
ys, xs = np.nonzero(m)
print(m.sum(), xs.min() if m.any() else -1, ys.min() if m.any() else -1)")
read -r nblue bl bb <<<"$blue"
/usr/bin/python3 -c "import sys; sys.exit(not ($nblue > 500 and 195 <= $bl <= 201 and 140 <= $bb <= 150))" ||
  fail "filled background: $nblue blue pixels from ($bl, $bb)"
for f in 0 1; do
  session "$scene" "t = OBJ_NEW('KWOgrText', 'Hello !Uup', ENABLE_FORMATTING=$f, COLOR=[255,255,255], FONT=OBJ_NEW('KWOgrFont', 'Arimo', SIZE=16)) & m->Add, t" "$save" >/dev/null
  # The ink width and the lowest ink of the last 6 columns (the "p").
  fmt[$f]=$(/usr/bin/python3 -c "
import numpy as np
a = np.fromfile('img.raw', dtype=np.uint8).reshape(300, 400, 3).max(axis=2) > 60
xs = np.nonzero(a.any(axis=0))[0]
tail = a[:, xs.max() - 5:xs.max() + 1]
print(xs.max() + 1 - xs.min(), np.nonzero(tail.any(axis=1))[0].min())")
done
read -r w0 b0 <<<"${fmt[0]}"
read -r w1 b1 <<<"${fmt[1]}"
# Literal, the bowl of the p sits on the baseline; raised, well above it.
/usr/bin/python3 -c "import sys; sys.exit(not ($w1 < $w0 and $b0 <= 150 and $b1 >= 154))" ||
  fail "!U with formatting: width $w1, p from $b1; literal width $w0, p from $b0"

# GETTEXTDIMENSIONS: the width is the advance sum in data units (400 pixels
# are 2 units) and equals the direct-graphics width of the same font at the
# same pixel size (an em of 16 pixels: 12 points, character size 2).
out=$(session "$scene" "t = OBJ_NEW('KWOgrText', 'Hello world', FONT=OBJ_NEW('KWOgrFont', 'Arimo', SIZE=12)) & m->Add, t" \
  "d = b->GetTextDimensions(t, DESCENT=ds) & print, 'dims ', d[0] * 200, d[1], d[2], n_elements(ds)" \
  "set_plot, 'Z' & device, set_resolution=[400,300], set_font='Arimo', /tt_font" \
  "xyouts, 0.1, 0.5, 'Hello world', /normal, font=1, width=w, charsize=2 & print, 'direct ', w * 400")
reject "GETTEXTDIMENSIONS: no error" "^% " "$(clean "$out")"
read -r _ gw gh gz gn <<<"$(grep '^dims' <<<"$out")"
read -r _ dw <<<"$(grep '^direct' <<<"$out")"
read -r adv16 _ _ _ <<<"$(metrics 'Hello world' 16)"
near "$gw" "$adv16" 0.5 || fail "GETTEXTDIMENSIONS width $gw pixels, advance sum $adv16"
near "$gw" "$dw" 0.5 || fail "GETTEXTDIMENSIONS width $gw pixels, XYOUTS width $dw"
same "$gz $gn" "0.0000000 1" "flat text: no depth, one descent"
out=$(session "t = OBJ_NEW('KWOgrText', 'x') & $scene & message, /reset" "d = b->GetTextDimensions(t)" "print, 'code ', !error_state.code" \
  "d = b->GetTextDimensions(v)" "print, 'code ', !error_state.code")
expect "a text in no view" "^code +-899$" "$out"
expect "a text in no view: message" "^% KWOGRSRCDEST::GETTEXTDIMENSIONS: No KWOgrView parent could be found for T\.$" "$out"
expect "neither text nor axis" "^code +-559$" "$out"
out=$(session "$scene & t = OBJ_NEW('KWOgrText', 'abc') & m->Add, t & t->SetProperty, STRINGS=0" \
  "d = b->GetTextDimensions(t, DESCENT=ds) & print, 'empty ', d" "d = b->GetTextDimensions(m)")
expect "no strings with DESCENT: zeros" "^empty +0.0+ +0.0+ +0.0+$" "$out"
expect "a model is neither" "Argument M should be of class type" "$out"
finish

#!/usr/bin/env bash
# KWOgrPlot drawn into a buffer whose view maps world units to pixels: a
# sine, NSUM averages, the three step styles, a MIN/MAX_VALUE window that
# breaks the line, polar data and the cut to XRANGE/YRANGE, each judged
# against the line NumPy works out from the same data
# (plot_pixels_check.py); then shared data changed under a drawn plot, the
# invisible line style, and symbols at the points.
. "$(dirname "$0")/../../lib/testlib.sh"
check="$(cd "$(dirname "$0")" && pwd)/plot_pixels_check.py"
cd "$work"

W=128 H=128
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W, $H]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, $W, $H], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
sine="i = findgen(60) & x = 4 + 2 * i & y = 64.3 + 50 * sin(2 * !pi * i / 59)"
draws=()
# draw NAME 'OBJ_NEW(...)': the plot alone in the scene, its picture in NAME.raw
draw() { draws+=("p = $2 & m->Add, p & b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, '$1.raw' & writeu, u, img & free_lun, u & m->Remove, p & obj_destroy, p"); }

# name|data|plot|offset
cases=(
  "sine|$sine|OBJ_NEW('KWOgrPlot', x, y, COLOR=[255, 0, 0])|0"
  "nsum|i = findgen(120) & x = 4 + i & y = 64.3 + 40 * sin(2 * !pi * i / 119) + 10 * ((i mod 5) - 2)|OBJ_NEW('KWOgrPlot', x, y, NSUM=5, COLOR=[255, 0, 0])|0"
  "hist1|x = 10 + 20 * findgen(5) & y = [20., 60, 40, 100, 30]|OBJ_NEW('KWOgrPlot', x, y, HISTOGRAM=1, COLOR=[255, 0, 0])|0"
  "hist2|x = 10 + 20 * findgen(5) & y = [20., 60, 40, 100, 30]|OBJ_NEW('KWOgrPlot', x, y, HISTOGRAM=2, COLOR=[255, 0, 0])|0"
  "hist3|x = 10 + 20 * findgen(5) & y = [20., 60, 40, 100, 30]|OBJ_NEW('KWOgrPlot', x, y, HISTOGRAM=3, COLOR=[255, 0, 0])|0"
  "window|$sine|OBJ_NEW('KWOgrPlot', x, y, MIN_VALUE=30, MAX_VALUE=94, COLOR=[255, 0, 0])|0"
  "cut|$sine|OBJ_NEW('KWOgrPlot', x, y, XRANGE=[30, 90], YRANGE=[40, 110], COLOR=[255, 0, 0])|0"
  "polar|a = 2 * !pi * findgen(41) / 40 & r = 50 + 0 * a|OBJ_NEW('KWOgrPlot', r, a, /POLAR, COLOR=[255, 0, 0])|64"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name data plot off <<<"$c"
  [ "$off" = 0 ] || draws+=("v->SetProperty, VIEWPLANE_RECT=[-$off, -$off, $W, $H]")
  draws+=("$data")
  draw "$name" "$plot"
  [ "$off" = 0 ] || draws+=("v->SetProperty, VIEWPLANE_RECT=[0, 0, $W, $H]")
done
# A plot drawn, then the data it shares changed by another plot: the next
# draw shows the new line, not the one of its first draw.
draws+=("$sine & g = OBJ_NEW('KWOgrPlot', x, 64.3 + 0 * y) & p = OBJ_NEW('KWOgrPlot', SHARE_DATA=g, COLOR=[255, 0, 0]) & m->Add, p & b->Draw, v & g->SetProperty, DATAY=y & b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, 'shared.raw' & writeu, u, img & free_lun, u & m->Remove, p & obj_destroy, [p, g]")
# LINESTYLE 6 draws no line.
draw invisible "OBJ_NEW('KWOgrPlot', [10, 100], [10, 100], COLOR=[255, 0, 0], LINESTYLE=6)"

out=$(session "$scene" "${draws[@]}" "print, 'drawn'")
expect "drawn" "^drawn$" "$out"
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
for c in "${cases[@]}"; do
  IFS='|' read -r name data plot off <<<"$c"
  res=$(/usr/bin/python3 "$check" "$name" "$name.raw" $W $H "$off") || fail "$name: $res"
done
res=$(/usr/bin/python3 "$check" sine shared.raw $W $H 0) || fail "shared data changed: $res"
/usr/bin/python3 - invisible.raw <<'PY' || fail "LINESTYLE 6 drew"
import sys, numpy as np
sys.exit(1 if np.fromfile(sys.argv[1], dtype=np.uint8).any() else 0)
PY

# Symbols at the points, the line hidden: the list is taken in turn over
# every point (an invalid one included), a point outside XRANGE gets none,
# and the vertex colours count the valid points only.
setup="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[100, 20]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 100, 20]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & s0 = OBJ_NEW('KWOgrSymbol', 6, /FILLED, FILL_COLOR=[255, 0, 0], SIZE=3) & s1 = OBJ_NEW('KWOgrSymbol', 6, /FILLED, FILL_COLOR=[0, 255, 0], SIZE=3) & s2 = OBJ_NEW('KWOgrSymbol', 6, /FILLED, FILL_COLOR=[0, 0, 255], SIZE=3) & sq = OBJ_NEW('KWOgrSymbol', 6, /FILLED, SIZE=3)"
probe="b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, img[*, 10, 10], img[*, 30, 10], img[*, 50, 10], img[*, 70, 10], img[*, 90, 10], format='(15I4)'"
x="[10, 30, 50, 70, 90]"
cases=(
  "three symbols over five points, the second invalid|m->Add, OBJ_NEW('KWOgrPlot', $x, [10, !values.f_nan, 10, 10, 10], LINESTYLE=6, SYMBOL=[s0, s1, s2])| 255   0   0 255 255 255   0   0 255 255   0   0   0 255   0"
  "a point outside XRANGE has no symbol|m->Add, OBJ_NEW('KWOgrPlot', $x, [10, 10, 10, 10, 10], LINESTYLE=6, SYMBOL=s0, XRANGE=[10, 70])| 255   0   0 255   0   0 255   0   0 255   0   0 255 255 255"
  "vertex colours over the valid points|m->Add, OBJ_NEW('KWOgrPlot', $x, [10, 10, 30, 10, 10], LINESTYLE=6, SYMBOL=sq, MAX_VALUE=20, VERT_COLORS=[[255, 0, 0], [0, 255, 0], [0, 0, 255], [9, 9, 9]])| 255   0   0   0 255   0 255 255 255   0   0 255   9   9   9"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name stmt want <<<"$c"
  out=$(session "$setup & $stmt & $probe" | grep -v '^%')
  same "$out" "$want" "$name"
done
finish

#!/usr/bin/env bash
# Symbols at a polyline's vertices: the k-th vertex visited takes symbol k of
# the list, cyclically, in its own colours; the POLYLINES order is the order
# of the visit. The line itself is hidden (LINESTYLE 6), so only the symbols
# show.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

setup="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[400,300]) & v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m & a = OBJ_NEW('KWOgrSymbol', 6, /FILLED, FILL_COLOR=[0,200,255], SIZE=0.1) & c = OBJ_NEW('KWOgrSymbol', 6, /FILLED, FILL_COLOR=[250,20,10], SIZE=0.1)"
# Pixel centres of the vertices (-0.5, 0), (0, 0.5), (0.5, 0) and of a point
# between them that no symbol covers.
probe="b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, img[*, 100, 150], img[*, 200, 225], img[*, 300, 150], img[*, 150, 150], format='(12I4)'"
cases=(
  "one symbol on every vertex|m->Add, OBJ_NEW('KWOgrPolyline', [-0.5, 0, 0.5], [0, 0.5, 0], LINESTYLE=6, SYMBOL=a)|   0 200 255   0 200 255   0 200 255 255 255 255"
  "a list of two, cyclic|m->Add, OBJ_NEW('KWOgrPolyline', [-0.5, 0, 0.5], [0, 0.5, 0], LINESTYLE=6, SYMBOL=[a, c])|   0 200 255 250  20  10   0 200 255 255 255 255"
  "the POLYLINES order, a vertex left out|m->Add, OBJ_NEW('KWOgrPolyline', [-0.5, 0, 0.5], [0, 0.5, 0], LINESTYLE=6, SYMBOL=[a, c], POLYLINES=[2, 2, 0, -1])| 250  20  10 255 255 255   0 200 255 255 255 255"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name stmt want <<<"$c"
  out=$(session "$setup & $stmt & $probe" | grep -v '^%')
  same "$out" "$want" "$name"
done
# Without symbols the hidden line leaves the white background.
out=$(session "$setup & m->Add, OBJ_NEW('KWOgrPolyline', [-0.5, 0, 0.5], [0, 0.5, 0], LINESTYLE=6) & $probe" | grep -v '^%')
same "$out" " 255 255 255 255 255 255 255 255 255 255 255 255" "no symbols"
finish

#!/usr/bin/env bash
# Buffer objects on the WINDOW device: polygons and polylines drawn from
# buffer objects give the same pixels as the immediate draw (buffer objects
# switched off with KWO_GL_TEST_NO_VBO) and as MESA; KWO_GL_TEST_REPORT
# shows which path ran, texture-mapped quads included. A polyline whose
# data shrinks draws its new shape, never stale indices of the old one.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
headless() {
  printf '%s\n' "$@" | env -u DISPLAY -u WAYLAND_DISPLAY -u KWO_GL_TEST_NO_VBO KWO_GL_TEST_REPORT=1 \
    KWO_PATH="$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1
}
# One session: the buffered window, then (the switch read by each new
# window) the immediate one, then MESA; every pixel equal, smooth vertex
# colours too.
for lit in 0 1; do
  out=$(headless "v = glw_buffers(LIT=$lit)" \
    "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[360, 240]) & w->Draw, v & w->GetProperty, IMAGE_DATA=ib" \
    "print, 'marker'" \
    "setenv, 'KWO_GL_TEST_NO_VBO=1'" \
    "i = OBJ_NEW('KWOgrWindow', DIMENSIONS=[360, 240]) & i->Draw, v & i->GetProperty, IMAGE_DATA=ii" \
    "m = OBJ_NEW('KWOgrWindow', DIMENSIONS=[360, 240], RENDERER=1) & m->Draw, v & m->GetProperty, IMAGE_DATA=im" \
    "print, 'diff ', strjoin(strtrim(long([total(ib ne ii), total(ib ne im), total(ib gt 0)]), 2), ' ')" \
    "obj_destroy, [w, i, m, v]")
  reject "lit=$lit: no error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' <<<"$out")"
  before=$(sed '/^marker$/q' <<<"$out") after=$(sed '1,/^marker$/d' <<<"$out")
  same "$(grep -c "^GL buffered polygons$" <<<"$before")" 7 "lit=$lit: seven polygons from buffer objects"
  same "$(grep -c '^GL buffered polylines$' <<<"$before")" 2 "lit=$lit: two polylines from buffer objects"
  reject "lit=$lit: the switch keeps buffer objects off" "^GL buffered" "$after"
  expect "lit=$lit: buffered = immediate = MESA, the scene drawn" "^diff 0 0 [1-9][0-9]{3,}$" "$out"
done

# Texture-mapped quads, one texel a pixel (a quad split on the other
# diagonal than the immediate draw's moves texels), and a smooth quad whose
# colours the driver would round otherwise: buffered = immediate = MESA.
# name|texture (RGB or RGBA bytes)|polygon
tex="b = byte((lindgen(4, 24, 16) * 37) mod 251)"
cases=(
  "RGBA texels|b|[0,24,24,0], [0,0,16,16], TEXTURE_COORD=[[0,0],[1,0],[1,1],[0,1]]"
  "RGB texels, interpolated|b[0:2, *, *]|[0,24,24,0], [0,0,16,16], TEXTURE_COORD=[[0,0],[1,0],[1,1],[0,1]], TEXTURE_INTERP=1"
  "skewed quad|b|[1,23,20,2], [1,0,15,12], TEXTURE_COORD=[[0,0],[1,0],[1,1],[0,1]], TEXTURE_INTERP=1"
  "two quads, one texture|b|[0,12,24,24,12,0], [0,0,0,16,16,16], POLYGONS=[4,0,1,4,5,4,1,2,3,4], TEXTURE_COORD=[[0,0],[0.5,0],[1,0],[1,1],[0.5,1],[0,1]]"
  "smooth colours, no texture||[1,23,20,2], [1,0,15,12], SHADING=1, VERT_COLORS=[[240,17,100],[3,250,33],[77,0,201],[9,99,199]]"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name data poly <<<"$c"
  map="" && [[ -n "$data" ]] && map=", TEXTURE_MAP=OBJ_NEW('KWOgrImage', $data)"
  out=$(headless "v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,24,16], COLOR=[20,30,40]) & mo = OBJ_NEW('KWOgrModel') & v->Add, mo & $tex" \
    "mo->Add, OBJ_NEW('KWOgrPolygon', $poly, COLOR=[255,255,255]$map)" \
    "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[24, 16]) & w->Draw, v & w->GetProperty, IMAGE_DATA=ib" \
    "print, 'marker'" \
    "setenv, 'KWO_GL_TEST_NO_VBO=1'" \
    "i = OBJ_NEW('KWOgrWindow', DIMENSIONS=[24, 16]) & i->Draw, v & i->GetProperty, IMAGE_DATA=ii" \
    "m = OBJ_NEW('KWOgrWindow', DIMENSIONS=[24, 16], RENDERER=1) & m->Draw, v & m->GetProperty, IMAGE_DATA=im" \
    "print, 'diff ', strjoin(strtrim(long([total(ib ne ii), total(ib ne im), total(ib ne 20b and ib ne 30b and ib ne 40b) gt 100]), 2), ' ')" \
    "obj_destroy, [w, i, m, v]")
  reject "$name: no error" "^% " "$out"
  same "$(sed '/^marker$/q' <<<"$out" | grep -c '^GL buffered polygons$')" 1 "$name: drawn from buffer objects"
  reject "$name: the switch keeps buffer objects off" "^GL buffered" "$(sed '1,/^marker$/d' <<<"$out")"
  expect "$name: buffered = immediate = MESA, drawn" "^diff 0 0 1$" "$out"
done

# Shrink then update: 12 vertices in six parts, then 4 in two.
out=$(headless "v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,4,4]) & mo = OBJ_NEW('KWOgrModel') & v->Add, mo" \
  "x = [0.2,3.8,0.2,3.8,0.2,3.8,0.2,3.8,0.2,3.8,0.2,3.8] & y = [0.3,0.3,0.9,0.9,1.5,1.5,2.1,2.1,2.7,2.7,3.3,3.3]" \
  "p = OBJ_NEW('KWOgrPolyline', x, y, POLYLINES=[2,0,1,2,2,3,2,4,5,2,6,7,2,8,9,2,10,11]) & mo->Add, p" \
  "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[80, 80]) & w->Draw, v" \
  "p->SetProperty, DATA=transpose([[0.5,3.5,0.5,3.5],[0.5,3.5,3.5,0.5]]), POLYLINES=[2,0,1,2,2,3] & w->Draw, v & w->GetProperty, IMAGE_DATA=iw" \
  "m = OBJ_NEW('KWOgrWindow', DIMENSIONS=[80, 80], RENDERER=1) & m->Draw, v & m->GetProperty, IMAGE_DATA=im" \
  "print, 'shrunk ', strjoin(strtrim(long([total(iw ne im), total(iw gt 0)]), 2), ' ')" \
  "obj_destroy, [w, m, v]")
reject "shrink: no error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' <<<"$out")"
same "$(grep -c '^GL buffered polylines$' <<<"$out")" 2 "shrink: both frames from buffer objects"
expect "shrink: the new shape only" "^shrunk 0 [1-9][0-9]+$" "$out"
finish

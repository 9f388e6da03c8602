#!/usr/bin/env bash
# A buffer used from inside a window's draw: a MESA window (no display)
# draws a model whose DRAW method reads a buffer back, loads a tile of the
# buffer's tiled image (its texture made in the buffer's context) and asks
# the buffer to draw (refused while a draw runs). Each context is made
# current in turn, so both pictures must come out right: the window's
# polygons drawn before and after the buffer's work, and the buffer's tile
# drawn from the texture loaded during the window's draw.
. "$(dirname "$0")/../lib/testlib.sh"
pix="$(cd "$(dirname "$0")" && pwd)/lib/pixcmp.py"
chk="$(cd "$(dirname "$0")" && pwd)/primitives/polygon_pixels_check.py"
cd "$work"
headless() {
  printf '%s\n' "$@" | env -u DISPLAY -u WAYLAND_DISPLAY KWO_PATH="$work:<KWO_DEFAULT>" timeout 60 "$KWO" -quiet 2>&1
}
save() { echo "openw, u, /get_lun, '$1' & writeu, u, $2 & free_lun, u"; }

cat > inner_buffer_probe__define.pro <<'PRO'
; When a window draws it: reads the buffer back, draws its children, loads
; the buffer's tile and tries to draw the buffer.
pro inner_buffer_probe::draw, dest, view
  common inner_buffer_probe, buf, bview, inner, im, t, d
  if ~obj_isa(dest, 'KWOgrWindow') then begin
    self->KWOgrModel::draw, dest, view
    return
  endif
  buf->GetProperty, IMAGE_DATA=inner
  self->KWOgrModel::draw, dest, view
  if ~im->TileDataLoaded(t[0]) then im->SetTileData, t[0], d
  buf->Draw, bview
end
pro inner_buffer_probe__define
  s = {inner_buffer_probe, inherits KWOgrModel}
end
PRO

W=32 H=32
buffer="buf = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W,$H]) & bview = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,$W,$H], COLOR=[0,0,60]) & bm = OBJ_NEW('KWOgrModel') & bview->Add, bm & im = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[$W,$H], TILE_DIMENSIONS=[$W,$H], TILE_BORDER_SIZE=0, TILE_LEVEL_MODE=0, TILE_COLOR=[90,90,90]) & bm->Add, im"
tile="buf->Draw, bview & t = buf->QueryRequiredTiles(bview, im, COUNT=n) & print, 'tiles ', n & d = bytarr(3,$W,$H) & d[*] = byte((bindgen(3*$W*$H) * 7) mod 251)"
window="w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[$W,$H], RENDERER=1) & wv = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,$W,$H], COLOR=[60,0,0]) & p = OBJ_NEW('inner_buffer_probe') & p->Add, OBJ_NEW('KWOgrPolygon', [[2,2],[14,2],[14,30],[2,30]], COLOR=[250,0,0]) & m2 = OBJ_NEW('KWOgrModel') & m2->Add, OBJ_NEW('KWOgrPolygon', [[18,2],[30,2],[30,30],[18,30]], COLOR=[0,0,250]) & wv->Add, [p, m2]"
out=$(headless "common inner_buffer_probe, buf, bview, inner, im, t, d" "$buffer & $tile" "$window" \
  "w->Draw, wv & w->GetProperty, IMAGE_DATA=wimg & $(save window.raw wimg) & $(save inner.raw inner) & print, 'loaded ', im->TileDataLoaded(t[0])" \
  "w->GetProperty, RENDERER=r & print, 'renderer ', r" \
  "buf->Draw, bview & buf->GetProperty, IMAGE_DATA=after & print, 'tile drawn ', array_equal(after, d)" \
  "w->Draw, wv & w->GetProperty, IMAGE_DATA=again & print, 'window again ', array_equal(again, wimg)")
quiet=$(grep -v -e '^% Compiled module' -e 'Error initializing graphics device' -e 'DRAW cannot be called recursively' <<<"$out")
reject "no other message" "^% " "$quiet"
expect "one tile" "^tiles +1$" "$out"
expect "the MESA renderer" "^renderer +1$" "$out"
expect "the buffer's draw inside the window's is refused" "KWOGRSRCDEST::DRAW cannot be called recursively\." "$out"
expect "the tile was loaded during the window's draw" "^loaded +1$" "$out"
expect "the buffer draws the tile loaded then" "^tile drawn +1$" "$out"
expect "the window draws the same again" "^window again +1$" "$out"
res=$(/usr/bin/python3 "$pix" fill inner.raw $W $H 90,90,90) || fail "the buffer read inside the window's draw: $res"
res=$(/usr/bin/python3 "$chk" layers window.raw $W $H 60,0,0 2,2,0,14,2,0,14,30,0,2,30,0:250,0,0 18,2,0,30,2,0,30,30,0,18,30,0:0,0,250) ||
  fail "the window's picture, drawn around the buffer's work: $res"
finish

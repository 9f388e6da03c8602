#!/usr/bin/env bash
# A tiled image saved after tiles were loaded and restored in another
# session: its tile properties and channel count come back, the tiles
# themselves do not (they lived in the renderer), the same tiles are
# required again, and loaded anew they draw the data.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200,120]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,200,120]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
data="d = bytarr(3,200,120) & d[*] = byte((lindgen(72000L) * 3) mod 253)"
load="t = b->QueryRequiredTiles(v, im, COUNT=n) & for i=0,n-1 do im->SetTileData, t[i], d[*, t[i].x:t[i].x+t[i].width-1, t[i].y:t[i].y+t[i].height-1]"
props="im->GetProperty, TILING=ti, TILED_IMAGE_DIMENSIONS=tid, TILE_DIMENSIONS=td, TILE_BORDER_SIZE=tb, TILE_NUM_LEVELS=nl, TILE_LEVEL_MODE=lm, TILE_COLOR=tc & print, 'props ', strjoin(strtrim(long([ti, tid, td, tb, nl, lm, tc]), 2), ' ')"
out=$(session "$scene & $data" "im = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[200,120], TILE_DIMENSIONS=[64,64], TILE_BORDER_SIZE=2, TILE_COLOR=[5,6,7]) & m->Add, im" \
  "$load & print, 'loaded ', n & $props" "m->Remove, im & save, im, d, filename='tiled.sav' & print, 'saved'")
reject "save: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "loaded before saving" "^loaded +8$" "$out"
before=$(grep '^props ' <<<"$out")

out=$(session "restore, 'tiled.sav'" "heap_gc" "$props" "$scene & m->Add, im" \
  "t = b->QueryRequiredTiles(v, im, COUNT=n) & print, 'required again ', n" \
  "x = {KWOIMAGETILE, 0, 0, 62, 62, 0, b} & print, 'loaded after restore ', im->TileDataLoaded(x)" \
  "message, /reset" "im->SetTileData, t[0], bytarr(4, t[0].width, t[0].height)" "print, 'refused ', !error_state.code" \
  "$load & b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'drawn ', array_equal(img, d)" \
  "obj_destroy, [b, v] & help, /heap")
reject "restore: no other error" "^% " "$(grep -v -e 'Error initializing graphics device' -e 'Tile data does not match' -e 'Execution halted' <<<"$out")"
same "$(grep '^props ' <<<"$out")" "$before" "tile properties after restore"
expect "restored properties" "^props 1 200 120 64 64 2 3 0 5 6 7$" "$out"
expect "the same tiles are required" "^required again +8$" "$out"
expect "no tile is loaded after restore" "^loaded after restore +0$" "$out"
expect "the saved channel count holds" "^refused +-833$" "$out"
expect "loaded anew they draw the data" "^drawn +1$" "$out"
expect "nothing left" "# Object : 0" "$out"
finish

#!/usr/bin/env bash
# A tiled image's pyramid: TILE_NUM_LEVELS, the tiles QUERYREQUIREDTILES
# lists for whole, zoomed, panned and off-image views at fixed and automatic
# levels (against a NumPy model of the pyramid), and the exchange after it:
# loaded tiles are no longer required, ALL_VISIBLE lists them still,
# TILEDATALOADED and DELETETILEDATA answer per tile, and the SUB_RECT origin
# is added to the positions handed out.
. "$(dirname "$0")/../../lib/testlib.sh"
model="$(cd "$(dirname "$0")" && pwd)/tiles_pyramid.py"
cd "$work"

W=200 H=120 TW=64 TH=64 B=2
tiled="TILING=1, TILED_IMAGE_DIMENSIONS=[$W,$H], TILE_DIMENSIONS=[$TW,$TH], TILE_BORDER_SIZE=$B"
image="im = OBJ_NEW('KWOgrImage', $tiled)"
show="for i=0,n-1 do print, 'tile ', strjoin(strtrim([t[i].x,t[i].y,t[i].width,t[i].height,t[i].level],2),' ')"
tiles_of() { grep '^tile ' <<<"$1" | sed 's/^tile //'; }

out=$(session "$image & im->GetProperty, TILE_NUM_LEVELS=nl & print, 'levels ', nl")
expect "TILE_NUM_LEVELS" "^levels +$("$model" levels $W $H $TW $TH)$" "$out"

# label|buffer w h|view x y width height|level (-1 automatic)
cases=(
  "whole at level 0|200 120|0 0 200 120|0"
  "zoomed and panned|90 80|50 30 45 40|0"
  "off the image|100 100|-50 -50 100 100|0"
  "whole at level 1|200 120|0 0 200 120|1"
  "level past the top|200 120|0 0 200 120|7"
  "automatic, a quarter|50 30|0 0 200 120|-1"
  "automatic, an eighth|25 15|0 0 200 120|-1"
  "automatic, 1:1 and panned|60 40|100 50 60 40|-1"
)
for c in "${cases[@]}"; do
  IFS='|' read -r label buf rect level <<<"$c"
  read -r bw bh <<<"$buf"
  read -r x0 y0 vw vh <<<"$rect"
  mode="TILE_LEVEL_MODE=0, TILE_CURRENT_LEVEL=$level"
  [ "$level" -lt 0 ] && mode="TILE_LEVEL_MODE=1"
  out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$bw,$bh]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[$x0,$y0,$vw,$vh]) & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
    "im = OBJ_NEW('KWOgrImage', $tiled, $mode) & m->Add, im" "t = b->QueryRequiredTiles(v, im, COUNT=n) & print, 'count ', n & $show")
  reject "$label: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
  want=$("$model" query $W $H $TW $TH $B "$level" "$x0" "$y0" $((x0 + vw)) $((y0 + vh)) "$bw")
  got=$(tiles_of "$out")
  res=$("$model" compare "$want" "$got") || fail "$label: $res"
  expect "$label: COUNT" "^count +$(grep -c . <<<"$want")$" "$out"
done

# The exchange: load what is required, then nothing is; ALL_VISIBLE lists
# the loaded ones; a deleted tile is required again.
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200,120]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,200,120]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & $image & m->Add, im"
load="d = bytarr(3,$W,$H) & d[*] = byte(lindgen(3L*$W*$H) mod 251) & for i=0,n-1 do im->SetTileData, t[i], d[*, t[i].x:t[i].x+t[i].width-1, t[i].y:t[i].y+t[i].height-1]"
out=$(session "$scene" "t = b->QueryRequiredTiles(v, im, COUNT=n) & $load" \
  "r = b->QueryRequiredTiles(v, im, COUNT=k) & print, 'after loading ', k, ' ', size(r, /TNAME)" \
  "a = b->QueryRequiredTiles(v, im, COUNT=k, /ALL_VISIBLE) & print, 'all visible ', k eq n" \
  "print, 'loaded ', im->TileDataLoaded(t[0]), im->TileDataLoaded(t[n-1])" \
  "im->DeleteTileData, t[1] & print, 'deleted ', im->TileDataLoaded(t[1]), im->TileDataLoaded(t[0])" \
  "r = b->QueryRequiredTiles(v, im, COUNT=k) & print, 'again ', k, ' ', r[0].x eq t[1].x and r[0].y eq t[1].y, ' ', obj_valid(r[0].dest) && r[0].dest eq b" \
  "im->DeleteTileData, t[0], /ALL & r = b->QueryRequiredTiles(v, im, COUNT=k) & print, 'all deleted ', k eq n")
reject "exchange: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "nothing required once loaded" "^after loading +0 +INT$|^after loading +0 +LONG$" "$out"
expect "ALL_VISIBLE lists the loaded tiles" "^all visible +1$" "$out"
expect "TILEDATALOADED of loaded tiles" "^loaded +1 +1$" "$out"
expect "a deleted tile is not loaded" "^deleted +0 +1$" "$out"
expect "a deleted tile is required again" "^again +1 +1 +1$" "$out"
expect "ALL deletes every tile" "^all deleted +1$" "$out"

# The SUB_RECT origin: the renderer's grid starts there, the positions
# handed out are the full image's (shifted by the origin at the level).
out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[100,60]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,100,60]) & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
  "im = OBJ_NEW('KWOgrImage', $tiled, SUB_RECT=[120,60,100,60], DIMENSIONS=[80,60]) & m->Add, im" \
  "t = b->QueryRequiredTiles(v, im, COUNT=n) & $show")
want=$("$model" query 80 60 $TW $TH $B 0 0 0 100 60 | awk '{print $1+120, $2+60, $3, $4, $5}')
res=$("$model" compare "$want" "$(tiles_of "$out")") || fail "SUB_RECT origin: $res"
finish

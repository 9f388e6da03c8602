#!/usr/bin/env bash
# Tiled images drawn into a buffer: all tiles of level 0 loaded give the
# picture of the untiled image of the same data; tiles missing at the drawn
# level show the coarser level that is loaded (each of its pixels over 2 x 2)
# or else TILE_COLOR; a small KWO_GR_TILECACHESIZE evicts the least recently
# loaded texture unless it was loaded with NO_FREE.
. "$(dirname "$0")/../../lib/testlib.sh"
pix="$(cd "$(dirname "$0")/.." && pwd)/lib/pixcmp.py"
cd "$work"

W=200 H=120
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W,$H]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,$W,$H], COLOR=[40,80,120]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
data="d = bytarr(3,$W,$H) & d[*] = byte((lindgen(3L*$W*$H) * 7) mod 251)"
tiled="TILING=1, TILED_IMAGE_DIMENSIONS=[$W,$H], TILE_DIMENSIONS=[64,64], TILE_BORDER_SIZE=2, TILE_LEVEL_MODE=0"
load="t = b->QueryRequiredTiles(v, im, COUNT=n) & for i=0,n-1 do im->SetTileData, t[i], src[*, t[i].x:t[i].x+t[i].width-1, t[i].y:t[i].y+t[i].height-1]"
save() { echo "openw, u, /get_lun, '$1' & writeu, u, $2 & free_lun, u"; }
quiet() { grep -v 'Error initializing graphics device' <<<"$1"; }

# Untiled and tiled pictures of the same data.
out=$(session "$scene & $data" "im = OBJ_NEW('KWOgrImage', d) & m->Add, im & b->Draw, v & b->GetProperty, IMAGE_DATA=img & $(save plain.raw img)" \
  "m->Remove, im & im = OBJ_NEW('KWOgrImage', $tiled) & m->Add, im & src = d & $load & print, 'tiles ', n" \
  "b->Draw, v & b->GetProperty, IMAGE_DATA=img2 & $(save tiled.raw img2) & print, 'same ', array_equal(img, img2), array_equal(img2, d)")
reject "no error" "^% " "$(quiet "$out")"
expect "eight tiles at level 0" "^tiles +8$" "$out"
expect "tiled picture is the data" "^same +1 +1$" "$out"
/usr/bin/python3 "$pix" topng plain.raw $W $H plain.png >/dev/null || fail "untiled picture as PNG"
res=$(/usr/bin/python3 "$pix" png tiled.raw $W $H plain.png 0 1.0) || fail "tiled picture against the untiled one: $res"

# Only level 1 loaded, level 0 drawn: the coarser tiles stand in.
out=$(session "$scene" "d1 = bytarr(3,$((W / 2)),$((H / 2))) & d1[*] = byte((lindgen(3L*$((W * H / 4))) * 13) mod 241) & $(save level1.raw d1)" \
  "im = OBJ_NEW('KWOgrImage', $tiled, TILE_CURRENT_LEVEL=1) & m->Add, im & src = d1 & $load & print, 'level ', t[0].level" \
  "im->SetProperty, TILE_CURRENT_LEVEL=0 & b->Draw, v & b->GetProperty, IMAGE_DATA=img & $(save coarse.raw img)")
reject "coarser: no error" "^% " "$(quiet "$out")"
expect "level 1 tiles loaded" "^level +1$" "$out"
res=$(/usr/bin/python3 - <<PY
import numpy as np
img = np.fromfile("coarse.raw", np.uint8).reshape($H, $W, 3)
d1 = np.fromfile("level1.raw", np.uint8).reshape($((H / 2)), $((W / 2)), 3)
want = d1.repeat(2, axis=0).repeat(2, axis=1)
bad = np.argwhere((img != want).any(axis=2))
print(f"{len(bad)} pixels differ, first at {bad[:3].tolist()}" if len(bad) else "ok")
PY
)
same "$res" "ok" "level 1 drawn in place of level 0"

# Nothing loaded: TILE_COLOR everywhere; one tile loaded: its pixels and
# TILE_COLOR around it.
out=$(session "$scene & $data" "im = OBJ_NEW('KWOgrImage', $tiled, TILE_COLOR=[200,10,30]) & m->Add, im & b->Draw, v & b->GetProperty, IMAGE_DATA=img & $(save empty.raw img)" \
  "t = b->QueryRequiredTiles(v, im, COUNT=n) & im->SetTileData, t[0], d[*, 0:t[0].width-1, 0:t[0].height-1] & b->Draw, v & b->GetProperty, IMAGE_DATA=img" \
  "e = bytarr(3,$W,$H) & e[0,*,*] = 200 & e[1,*,*] = 10 & e[2,*,*] = 30 & e[*,0:59,0:59] = d[*,0:59,0:59] & print, 'one tile ', array_equal(img, e)")
reject "tile colour: no error" "^% " "$(quiet "$out")"
res=$(/usr/bin/python3 "$pix" fill empty.raw $W $H 200,10,30) || fail "nothing loaded shows TILE_COLOR: $res"
expect "one tile and the tile colour" "^one tile +1$" "$out"

# A 1 MB tile cache holds one 512 x 512 RGB texture: the second load evicts
# the first, unless the first was loaded with NO_FREE.
big="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[100,50]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,1000,500]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & im = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[1000,500], TILE_DIMENSIONS=[512,512], TILE_LEVEL_MODE=0) & m->Add, im"
two="t = b->QueryRequiredTiles(v, im, COUNT=n) & print, 'count ', n"
put() { echo "im->SetTileData, t[$1], bytarr(3, t[$1].width, t[$1].height) + $2b${3:-}"; }
# (The committed preference stays in the scratch home: the default first.)
# The preference is committed after the first image has settled the cache
# size: read at that first INIT it would be raised to 256 MB whenever less
# than 257 MB of memory are free, as on a busy machine.
out=$(session "$big & $two" "$(put 0 10) & $(put 1 20) & print, 'no limit ', im->TileDataLoaded(t[0]), im->TileDataLoaded(t[1])")
expect "the default cache keeps both" "^no limit +1 +1$" "$out"
out=$(session "$big & $two" "pref_set, 'KWO_GR_TILECACHESIZE', 1, /commit" \
  "$(put 0 10) & $(put 1 20) & print, 'evicted ', im->TileDataLoaded(t[0]), im->TileDataLoaded(t[1])" \
  "im->DeleteTileData, t[0], /ALL & $(put 0 10 ', /NO_FREE') & $(put 1 20) & print, 'pinned ', im->TileDataLoaded(t[0]), im->TileDataLoaded(t[1])")
reject "budget: no error" "^% " "$(quiet "$out")"
expect "two tiles" "^count +2$" "$out"
expect "the older texture is evicted" "^evicted +0 +1$" "$out"
expect "a NO_FREE texture stays" "^pinned +1 +1$" "$out"
finish

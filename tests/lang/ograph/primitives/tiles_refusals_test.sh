#!/usr/bin/env bash
# The tile methods' refusals: each statement fails with its code and text,
# the session goes on, and a good tile loads afterwards.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

setup="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[64,64]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,200,120]) & im = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[200,120], TILE_DIMENSIONS=[64,64], TILE_BORDER_SIZE=2) & flat = OBJ_NEW('KWOgrImage', bytarr(3,4,4)) & rm = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[200,120], RENDER_METHOD=1)"
tile() { echo "{KWOIMAGETILE, $1, $2, $3, $4, $5, b}"; }
good=$(tile 0 0 62 62 0)
# statement|code|text
cases=(
  "flat->SetTileData, $good, bytarr(3,62,62)|-839|Image is not tiled"
  "rm->SetTileData, $good, bytarr(3,62,62)|-836|Tiling not supported when KWOgrImage RENDER_METHOD is 1"
  "im->SetTileData, 5, bytarr(3,62,62)|-1|must be a structure"
  "im->SetTileData, {a:1L}, bytarr(3,62,62)|-824|Invalid KWOIMAGETILE structure"
  "im->SetTileData, {a:0L,b:0L,c:62L,d:62L,e:0L,f:12345L}, bytarr(3,62,62)|-827|Invalid destination object in KWOIMAGETILE struct"
  "im->SetTileData, {KWOIMAGETILE, 0, 0, 62, 62, 0, OBJ_NEW('KWOgrModel')}, bytarr(3,62,62)|-827|Invalid destination object"
  "im->SetTileData, $(tile 0 0 0 62 0), bytarr(3,62,62)|-831|Tile size is out of bounds"
  "im->SetTileData, $good, 7|-1|must be an array"
  "im->SetTileData, $good, bytarr(3,62,62,2)|-820|Only 2 or 3 dimensional arrays allowed"
  "im->SetTileData, $good, bytarr(5,62,62)|-821|Number of image channels cannot exceed 4"
  "im->SetTileData, $good, bytarr(3,60,62)|-826|Tile data dimensions do not match TileInfo struct"
  "im->SetProperty, INTERNAL_DATA_TYPE=3 & im->SetTileData, $good, dblarr(3,62,62)|-954|Bad Image data type"
  "im->SetTileData, $(tile 59 0 64 62 0), bytarr(3,64,62)|-828|Tile is not aligned on tile boundary"
  "im->SetTileData, $(tile 0 0 63 62 0), bytarr(3,63,62)|-829|Tile size is not a multiple of tile dimensions"
  "im->SetTileData, $(tile 0 0 62 62 5), bytarr(3,62,62)|-825|Image level out of range .0,2."
  "im->SetTileData, $(tile 300 0 62 62 0), bytarr(3,62,62)|-830|Tile position outside image bounds"
  "im->SetTileData, $good, bytarr(3,62,62) & im->SetTileData, $(tile 58 0 64 62 0), bytarr(4,64,62)|-833|Tile data does not match image format"
  "x = im->TileDataLoaded()|-1|Incorrect number of arguments"
  "x = im->TileDataLoaded($(tile 0 0 200 62 0))|-840|Multiple tiles not permitted in call to TileDataLoaded"
  "im->DeleteTileData, $(tile 1 0 62 62 0)|-828|Tile is not aligned"
  "x = b->QueryRequiredTiles(v, flat)|-839|Image is not tiled"
  "x = b->QueryRequiredTiles(im, im)|-559|should be of class type.*KWOgrView"
  "x = b->QueryRequiredTiles(v, v)|-559|should be of class type.*KWOgrImage"
)
stmts=("$setup")
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("message, /reset" "$stmt" "print, 'code ', !error_state.code")
done
stmts+=("im->DeleteTileData, $good, /ALL & im->SetProperty, INTERNAL_DATA_TYPE=0 & im->SetTileData, $(tile 58 0 64 62 0), bytarr(4,64,62) & print, 'after ', im->TileDataLoaded($(tile 58 0 64 62 0)), im->TileDataLoaded($good)")
out=$(session "${stmts[@]}")
codes=$(grep '^code ' <<<"$out" | awk '{print $2}')
i=0
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  i=$((i + 1))
  got=$(sed -n "${i}p" <<<"$codes")
  if [ "$code" = "-1" ]; then
    [ -n "$got" ] && [ "$got" -lt 0 ] || fail "$stmt: code $got"
  else
    same "$got" "$code" "$stmt: code"
  fi
  expect "$stmt: text" "$text" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
done
expect "a good tile after the refusals (channels reset by ALL)" "^after +1 +0$" "$out"
finish

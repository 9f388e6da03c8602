#!/usr/bin/env bash
# Tile pyramids on the WINDOW device (GL over EGL, no display): tiles whose
# data has not arrived are drawn from the loaded tiles one or two levels
# finer (MESA shows the tile colour there), but only when the lower-left
# tile of the finer block is loaded; a coarser loaded level stands in as on
# MESA; QUERYREQUIREDTILES of zoomed views answers what MESA answers; a
# small KWO_GR_TILECACHESIZE evicts the older texture unless it was loaded
# with NO_FREE. The finer tiles are drawn over EGL (no display) and over
# GLX on a screen.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
headless() {
  printf '%s\n' "$@" | env -u DISPLAY -u WAYLAND_DISPLAY KWO_PATH="$work:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1
}
quiet() { grep -v -e '^% Compiled module' -e '^% Loaded DLM' <<<"$1"; }
save() { echo "openw, u, /get_lun, '$1' & writeu, u, $2 & free_lun, u"; }

# A 256 x 128 pyramid of 64 x 64 tiles without borders: levels 0 (4 x 2
# tiles), 1 (2 x 1) and 2 (1 x 1), drawn pixel for pixel in 256 x 128.
W=256 H=128
cat > tiles_scene.pro <<PRO
function tiles_scene, dest, TILE_COLOR=tc
  v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,$W,$H], COLOR=[0,0,0])
  m = OBJ_NEW('KWOgrModel') & v->Add, m
  im = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[$W,$H], TILE_DIMENSIONS=[64,64], $
    TILE_BORDER_SIZE=0, TILE_LEVEL_MODE=0, TILE_COLOR=n_elements(tc) ? tc : [200,10,30])
  m->Add, im
  return, v
end
PRO
cat > tiles_load.pro <<PRO
; Loads every tile that the view needs at the given level from d, the
; pixels of that level.
pro tiles_load, dest, v, level, d, ALL_VISIBLE=all
  im = (v->Get())->Get(POSITION=0)
  im->SetProperty, TILE_CURRENT_LEVEL=level
  t = dest->QueryRequiredTiles(v, im, COUNT=n, ALL_VISIBLE=keyword_set(all))
  for i = 0, n - 1 do im->SetTileData, t[i], d[*, t[i].x:t[i].x+t[i].width-1, t[i].y:t[i].y+t[i].height-1]
end
PRO
levels="d0 = byte((lindgen(3, $W, $H) * 7) mod 251) & d1 = byte((lindgen(3, $((W / 2)), $((H / 2))) * 13) mod 241) & $(save d0.raw d0) & $(save d1.raw d1)"
both="w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[$W, $H]) & mw = OBJ_NEW('KWOgrWindow', DIMENSIONS=[$W, $H], RENDERER=1) & vw = tiles_scene(w) & vm = tiles_scene(mw) & imw = (vw->Get())->Get(POSITION=0) & imm = (vm->Get())->Get(POSITION=0)"
# Draws both at a level and saves both pictures as NAME.win / NAME.mesa.
shot() {
  echo "imw->SetProperty, TILE_CURRENT_LEVEL=$2 & imm->SetProperty, TILE_CURRENT_LEVEL=$2 & w->Draw, vw & mw->Draw, vm & w->GetProperty, IMAGE_DATA=a & mw->GetProperty, IMAGE_DATA=b & $(save "$1.win" a) & $(save "$1.mesa" b)"
}
# Level-0 tiles of rectangle [x, y, w, h] deleted on both.
drop() { echo "imw->DeleteTileData, {KWOIMAGETILE, $1, $2, 64, 64, $3, w} & imm->DeleteTileData, {KWOIMAGETILE, $1, $2, 64, 64, $3, mw}"; }
# The cases on one back end: $1 runs the session, $2 names it.
finer_cases() {
  local out res
  out=$($1 "$levels & $both" "tiles_load, w, vw, 0, d0 & tiles_load, mw, vm, 0, d0" \
    "$(shot level0 0)" "$(shot finer1 1)" "$(shot finer2 2)" \
    "$(drop 0 0 0)" "$(shot noleft 1)" \
    "tiles_load, w, vw, 0, d0 & tiles_load, mw, vm, 0, d0 & tiles_load, w, vw, 1, d1 & tiles_load, mw, vm, 1, d1" \
    "imw->DeleteTileData, {KWOIMAGETILE, 0, 0, 64, 64, 1, w} & imm->DeleteTileData, {KWOIMAGETILE, 0, 0, 64, 64, 1, mw}" \
    "$(shot sixteen 2)" \
    "print, 'loaded ', imw->TileDataLoaded({KWOIMAGETILE, 0, 0, 64, 64, 1, w}), imw->TileDataLoaded({KWOIMAGETILE, 64, 0, 64, 64, 1, w})" \
    "obj_destroy, [w, mw, vw, vm]")
  reject "finer ($2): no error" "^% " "$(quiet "$out")"
  expect "finer ($2): level 1 has one of its two tiles" "^loaded +0 +1$" "$out"
  res=$(/usr/bin/python3 - <<PY
import numpy as np
def pic(name):
    return np.fromfile(name, np.uint8).reshape($H, $W, 3).astype(np.int32)
d0 = np.fromfile("d0.raw", np.uint8).reshape($H, $W, 3).astype(np.int32)
fill = np.zeros_like(d0) + np.array([200, 10, 30])
left = d0.copy(); left[:, :128] = fill[:, :128]
def same(a, b):
    bad = np.argwhere((a != b).any(axis=2))
    return "ok" if len(bad) == 0 else f"{len(bad)} differ, first (row, col) {bad[:2].tolist()}"
print("level0", same(pic("level0.win"), d0), same(pic("level0.mesa"), d0))
# level 1 from the four tiles of level 0 under each; level 2 from the
# sixteen of level 0 (level 1 holds nothing)
print("finer1", same(pic("finer1.win"), d0), same(pic("finer1.mesa"), fill))
print("finer2", same(pic("finer2.win"), d0), same(pic("finer2.mesa"), fill))
# the lower-left tile of level 0 missing: that block stays in the tile colour
print("noleft", same(pic("noleft.win"), left), same(pic("noleft.mesa"), fill))
# level 1 without its lower-left tile: level 0 (all loaded) is used instead
print("sixteen", same(pic("sixteen.win"), d0), same(pic("sixteen.mesa"), fill))
PY
  )
  same "$res" $'level0 ok ok\nfiner1 ok ok\nfiner2 ok ok\nnoleft ok ok\nsixteen ok ok' "finer tiles on WINDOW ($2), the tile colour on MESA"
}
finer_cases headless EGL

# A pyramid through a shader (255 - x, red and blue swapped) on the card:
# as a one-program filter chain (framebuffer passes, tile by tile) and as a
# single shader (its program current over each tile's own texture); after
# new data the tile is filtered again. MESA runs the FILTER method (it
# truncates where the card rounds).
cat > invswap__define.pro <<'PRO'
function invswap::filter, x
  y = x & y[0:2, *, *] = 1.0 - x[[2, 1, 0], *, *]
  return, y
end
function invswap::init, _EXTRA=e
  return, self->KWOgrShader::init(_EXTRA=e, $
    VERTEX_PROGRAM_STRING='varying vec2 st; void main() { st = gl_MultiTexCoord0.xy; gl_Position = ftransform(); }', $
    FRAGMENT_PROGRAM_STRING='uniform sampler2D _KWO_ImageTexture; varying vec2 st; void main() { vec4 c = texture2D(_KWO_ImageTexture, st); gl_FragColor = vec4(1.0 - c.bgr, c.a); }')
end
pro invswap__define
  s = {invswap, inherits KWOgrShader}
end
PRO
for how in chain single; do
  sh="sh = OBJ_NEW('invswap')" && [ $how = chain ] && sh="sh = OBJ_NEW('KWOgrFilterChain') & sh->Add, OBJ_NEW('invswap')"
  out=$(headless "$levels & $sh & $both & imw->SetProperty, SHADER=sh & imm->SetProperty, SHADER=sh" \
    "tiles_load, w, vw, 0, d0 & tiles_load, mw, vm, 0, d0" "$(shot shaded 0)" \
    "t = w->QueryRequiredTiles(vw, imw, COUNT=n, /ALL_VISIBLE) & k = n - 1 & r = imw->ReadFilteredData(w, TILE=t[k]) & r0 = imw->ReadFilteredData(w, TILE=t[k], READ_POSITION=0)" \
    "q = d0[*, t[k].x:t[k].x+63, t[k].y:t[k].y+63] & f = q & f[0, *, *] = 255b - q[2, *, *] & f[1, *, *] = 255b - q[1, *, *] & f[2, *, *] = 255b - q[0, *, *]" \
    "print, 'read ', array_equal(r[0:2, *, *], f), array_equal(r0[0:2, *, *], q), size(r, /DIMENSIONS)" \
    "tiles_load, w, vw, 0, 255b - d0, /ALL_VISIBLE & tiles_load, mw, vm, 0, 255b - d0, /ALL_VISIBLE" "$(shot reloaded 0)" \
    "obj_destroy, [w, mw, vw, vm, sh]")
  # (MESA compiles no GLSL program and says so; it runs the FILTER method.)
  reject "$how shader on a pyramid: no error" "^% " "$(quiet "$out" | grep -v -e "Compilation/Linkage Error" -e "^  *GLSL programs are compiled only" -e "^  *this build does not have" -e "^  *shader.s FILTER method")"
  res=$(/usr/bin/python3 - <<PY
import numpy as np
def pic(name):
    return np.fromfile(name, np.uint8).reshape($H, $W, 3).astype(np.int32)
d0 = np.fromfile("d0.raw", np.uint8).reshape($H, $W, 3).astype(np.int32)
for name, d in (("shaded", d0), ("reloaded", 255 - d0)):
    want = (255 - d)[:, :, ::-1]
    win, mesa = pic(name + ".win"), pic(name + ".mesa")
    print(name, int(np.array_equal(win, want)), int(np.abs(mesa - win).max() <= 1), int(not np.array_equal(mesa, win)))
PY
  )
  same "$res" $'shaded 1 1 1\nreloaded 1 1 1' "$how shader on a pyramid: the card's picture, the FILTER method's within 1"
  expect "$how shader on a pyramid: a tile read back filtered and unfiltered" "^read +1 +1 +4 +64 +64$" "$out"
done

# Without framebuffer objects (KWO_GL_TEST_NO_FBO) a chain on a pyramid
# runs as its FILTER method over kept copies: MESA's picture; its read-back
# is refused with -928.
out=$(headless "setenv, 'KWO_GL_TEST_NO_FBO=1'" "$levels & sh = OBJ_NEW('KWOgrFilterChain') & sh->Add, OBJ_NEW('invswap') & $both & imw->SetProperty, SHADER=sh & imm->SetProperty, SHADER=sh" \
  "tiles_load, w, vw, 0, d0 & tiles_load, mw, vm, 0, d0" "$(shot nofbo 0)" "print, 'same ', array_equal(a, b), total(a ne 0b) gt 1000" \
  "t = w->QueryRequiredTiles(vw, imw, COUNT=n, /ALL_VISIBLE) & r = imw->ReadFilteredData(w, TILE=t[0])" "print, 'code ', !error_state.code" \
  "obj_destroy, [w, mw, vw, vm, sh]")
reject "chain without framebuffers: no other error" "^% " "$(quiet "$out" | grep -v -e "Unable to read filtered image data" -e "^ *card does not support" -e "Execution halted" -e "Compilation/Linkage Error at position")"
expect "chain without framebuffers: the FILTER method's picture" "^same +1 +1$" "$out"
expect "chain without framebuffers: the read-back is refused" "^code +-928$" "$out"

# Loaded tiles keep a copy of their data (64 x 64 x 3 bytes each, 8 tiles)
# only for a FILTER method: with FORCE_FILTER, and on MESA; the shader on
# the card needs none. FORCE_FILTER draws the FILTER method's picture.
grow="w->Draw, vw & mw->Draw, vm & m0 = memory(/CURRENT) & tiles_load, w, vw, 0, d0 & m1 = memory(/CURRENT) & tiles_load, mw, vm, 0, d0 & print, 'grew ', m1 - m0 gt 98304, memory(/CURRENT) - m1 gt 98304"
for force in 0 1; do
  out=$(headless "$levels & sh = OBJ_NEW('invswap', FORCE_FILTER=$force) & $both & imw->SetProperty, SHADER=sh & imm->SetProperty, SHADER=sh" \
    "$grow" "$(shot forced$force 0)" "print, 'same ', array_equal(a, b)" "obj_destroy, [w, mw, vw, vm, sh]")
  expect "FORCE_FILTER=$force: tile copies on WINDOW, on MESA" "^grew +$force +1$" "$out"
  expect "FORCE_FILTER=$force: WINDOW = MESA only when both run the FILTER method" "^same +$force$" "$out"
done

# Filtered textures of a pyramid count in the tile cache: 8 tiles of
# 128 x 128 RGB (48 KiB each) filtered into 32-bit float RGBA (256 KiB
# each) overflow 1 MiB, so drawing evicts the least recently used tiles,
# except NO_FREE ones (then the filtering that does not fit is left out).
# Freeing the image gives its bytes back: a plain pyramid of the same 8
# tiles fits afterwards.
evscene="w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[512, 256]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,512,256]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & im = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[512,256], TILE_DIMENSIONS=[128,128], TILE_LEVEL_MODE=0) & m->Add, im & d = byte((lindgen(3, 512, 256) * 7) mod 251)"
evload() { echo "t = w->QueryRequiredTiles(v, im, COUNT=n) & for i = 0, n - 1 do im->SetTileData, t[i], d[*, t[i].x:t[i].x+t[i].width-1, t[i].y:t[i].y+t[i].height-1]${1:-}"; }
count="k = 0 & for i = 0, n - 1 do k += im->TileDataLoaded(t[i])"
for c in "1|" "1|, /NO_FREE" "100|"; do
  IFS='|' read -r mb kw <<<"$c"
  out=$(headless "pref_set, 'KWO_GR_TILECACHESIZE', $mb, /commit" \
    "$evscene & ch = OBJ_NEW('KWOgrFilterChain') & ch->Add, OBJ_NEW('invswap', OUTPUT_DATA_TYPE=3) & im->SetProperty, SHADER=ch" \
    "$(evload "$kw") & $count & print, 'before ', n, k" "w->Draw, v & $count & print, 'after ', k" \
    "obj_destroy, [w, v, ch] & $evscene & $(evload) & $count & print, 'plain ', k" "obj_destroy, [w, v]")
  reject "filtered tiles in $mb MiB$kw: no error" "^% " "$(quiet "$out")"
  expect "filtered tiles in $mb MiB$kw: 8 loaded" "^before +8 +8$" "$out"
  if [ "$mb$kw" = 1 ]; then want='^after +[1-7]$'; else want='^after +8$'; fi
  expect "filtered tiles in $mb MiB$kw: after the draw" "$want" "$out"
  expect "filtered tiles in $mb MiB$kw: the bytes are given back" "^plain +8$" "$out"
done

# The coarser substitute: only level 1 loaded (borders of 2 pixels, an
# image that does not fill its last tiles), level 0 drawn: WINDOW = MESA =
# each level-1 pixel over 2 x 2.
W2=200 H2=120
coarse="v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,$W2,$H2], COLOR=[40,80,120]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & im = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[$W2,$H2], TILE_DIMENSIONS=[64,64], TILE_BORDER_SIZE=2, TILE_LEVEL_MODE=0, TILE_CURRENT_LEVEL=1) & m->Add, im"
load="t = dest->QueryRequiredTiles(v, im, COUNT=n) & for i=0,n-1 do im->SetTileData, t[i], d1[*, t[i].x:t[i].x+t[i].width-1, t[i].y:t[i].y+t[i].height-1]"
out=$(headless "d1 = byte((lindgen(3, $((W2 / 2)), $((H2 / 2))) * 13) mod 241) & $(save c1.raw d1)" \
  "dest = OBJ_NEW('KWOgrWindow', DIMENSIONS=[$W2, $H2]) & $coarse & $load & im->SetProperty, TILE_CURRENT_LEVEL=0 & dest->Draw, v & dest->GetProperty, IMAGE_DATA=a & $(save coarse.win a) & obj_destroy, [dest, v]" \
  "dest = OBJ_NEW('KWOgrWindow', DIMENSIONS=[$W2, $H2], RENDERER=1) & $coarse & $load & im->SetProperty, TILE_CURRENT_LEVEL=0 & dest->Draw, v & dest->GetProperty, IMAGE_DATA=a & $(save coarse.mesa a) & obj_destroy, [dest, v]")
reject "coarser: no error" "^% " "$(quiet "$out")"
res=$(/usr/bin/python3 - <<PY
import numpy as np
d1 = np.fromfile("c1.raw", np.uint8).reshape($((H2 / 2)), $((W2 / 2)), 3)
want = d1.repeat(2, axis=0).repeat(2, axis=1)
for name in ("coarse.win", "coarse.mesa"):
    img = np.fromfile(name, np.uint8).reshape($H2, $W2, 3)
    bad = np.argwhere((img != want).any(axis=2))
    print(name, "ok" if len(bad) == 0 else f"{len(bad)} differ, first (row, col) {bad[:3].tolist()}")
PY
)
same "$res" $'coarse.win ok\ncoarse.mesa ok' "the coarser level stands in on both devices"

# QUERYREQUIREDTILES of views zoomed in (a quarter of the image over the
# whole window: level 0, the tiles under it with their borders) and out
# (the automatic level), the same on WINDOW and MESA.
zoom() {
  echo "v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=$2) & m = OBJ_NEW('KWOgrModel') & v->Add, m & im = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[1024,512], TILE_DIMENSIONS=[64,64], TILE_BORDER_SIZE=1, TILE_LEVEL_MODE=1) & m->Add, im"
  echo "for k = 0, 1 do begin & d = k ? mw : w & t = d->QueryRequiredTiles(v, im, COUNT=n) & s = n eq 0 ? '' : strjoin(strtrim(t.x, 2) + ',' + strtrim(t.y, 2) + ',' + strtrim(t.width, 2) + ',' + strtrim(t.height, 2) + ',' + strtrim(t.level, 2), ' ') & print, '$1 ' + (k ? 'mesa ' : 'win ') + strtrim(n, 2) + ' ' + s & endfor & obj_destroy, v"
}
out=$(headless "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[128, 64]) & mw = OBJ_NEW('KWOgrWindow', DIMENSIONS=[128, 64], RENDERER=1)" \
  "$(zoom in '[124,62,128,64]')" "$(zoom out '[0,0,1024,512]')" "obj_destroy, [w, mw]")
reject "query: no error" "^% " "$(quiet "$out")"
win_in=$(grep '^in win ' <<<"$out" | cut -d' ' -f3-) mesa_in=$(grep '^in mesa ' <<<"$out" | cut -d' ' -f3-)
win_out=$(grep '^out win ' <<<"$out" | cut -d' ' -f3-) mesa_out=$(grep '^out mesa ' <<<"$out" | cut -d' ' -f3-)
same "$win_in" "$mesa_in" "zoomed in: WINDOW asks what MESA asks"
same "$win_out" "$mesa_out" "zoomed out: WINDOW asks what MESA asks"
# Inner tiles step by 62: the view (x 124..251, y 62..125) lies in columns
# 2 to 4 and rows 1 and 2 of level 0, asked for with a tile of margin.
expect "zoomed in: level-0 tiles with their borders" "^12 ([0-9]+,[0-9]+,6[34],6[34],0 ){11}[0-9]+,[0-9]+,6[34],6[34],0$" "$win_in"
for want in 123,61,64,64,0 185,61,64,64,0 247,61,64,64,0 123,123,64,64,0 185,123,64,64,0 247,123,64,64,0; do
  expect "zoomed in: the tile under the view at $want" " $want( |$)" "$win_in"
done
# 1024 x 512 over 128 x 64: all 5 x 3 tiles of level 2 (256 x 128).
expect "zoomed out: a coarser level, whole" "^15 0,0,63,63,2 ([0-9]+,[0-9]+,[0-9]+,[0-9]+,2 ){13}247,123,9,5,2$" "$win_out"

# A 1 MB tile cache holds one 512 x 512 RGB texture: the second load evicts
# the first, unless the first was loaded with NO_FREE.
big="w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[100,50]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,1000,500]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & im = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[1000,500], TILE_DIMENSIONS=[512,512], TILE_LEVEL_MODE=0) & m->Add, im"
two="t = w->QueryRequiredTiles(v, im, COUNT=n) & print, 'count ', n"
put() { echo "im->SetTileData, t[$1], bytarr(3, t[$1].width, t[$1].height) + $2b${3:-}"; }
out=$(headless "pref_set, 'KWO_GR_TILECACHESIZE', 1, /commit" "$big & $two" \
  "$(put 0 10) & $(put 1 20) & print, 'evicted ', im->TileDataLoaded(t[0]), im->TileDataLoaded(t[1])" \
  "im->DeleteTileData, t[0], /ALL & $(put 0 10 ', /NO_FREE') & $(put 1 20) & print, 'pinned ', im->TileDataLoaded(t[0]), im->TileDataLoaded(t[1])" \
  "w->Draw, v & w->GetProperty, IMAGE_DATA=a & print, 'drawn ', a[0, 10, 10], a[0, 90, 10]" "obj_destroy, [w, v]")
reject "budget: no error" "^% " "$(quiet "$out")"
expect "two tiles" "^count +2$" "$out"
expect "the older texture is evicted" "^evicted +0 +1$" "$out"
expect "a NO_FREE texture stays" "^pinned +1 +1$" "$out"
expect "both drawn over the limit" "^drawn +10 +20$" "$out"

# The finer tiles once more on a window on the screen (GLX under an Xvfb of
# the test's own, four samples: tile edges lie on pixel edges, so the
# pictures are exact).
. "$(dirname "$0")/../lib/xvfb.sh"
start_xvfb || finish
on_screen() {
  printf '%s\n' "$@" | env KWO_PATH="$work:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1
}
finer_cases on_screen GLX
finish

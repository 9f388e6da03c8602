#!/usr/bin/env bash
# Floating-point flags on the WINDOW device, on both back ends (EGL with no
# display, GLX on an Xvfb of the test's own), and on the software renderer
# (MESA windows, buffers, vector capture): the driver raises flags of its
# own while contexts are made, frames drawn, read and swapped, and none of
# them reaches the program (no arithmetic-error message over many frames in
# each RETAIN mode, a shader and a tiled image included), while the
# program's own underflow and overflow in a statement that draws still
# report, once each.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
export KWO_PATH="$here/lib:<KWO_DEFAULT>"
run() { printf '%s\n' "${@:2}" | env $1 timeout $((120 * ${KWO_TEST_TIME_SCALE:-1})) "$KWO" -quiet 2>&1; }
frames="for k = 0, 7 do begin & w->Draw, v & w->GetProperty, IMAGE_DATA=a & endfor"
shader="sh = OBJ_NEW('KWOgrShader', VERTEX_PROGRAM_STRING='void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }', FRAGMENT_PROGRAM_STRING='uniform sampler2D _KWO_ImageTexture; void main() { gl_FragColor = 1.0 - texture2D(_KWO_ImageTexture, gl_TexCoord[0].xy); }')"
tiled="im = OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[256,256], TILE_DIMENSIONS=[64,64], TILE_LEVEL_MODE=0, LOCATION=[-1,-1], DIMENSIONS=[1,1]) & m->Add, im"
load="t = w->QueryRequiredTiles(v, im, COUNT=n) & for i = 0, n - 1 do im->SetTileData, t[i], bytarr(3, t[i].width, t[i].height) + 90b"
session() {
  run "$1" "v = glw_scene() & m = v->Get() & $shader & m->Add, OBJ_NEW('KWOgrImage', bytscl(findgen(32, 32)), LOCATION=[-0.9,0], DIMENSIONS=[0.5,0.5], SHADER=sh) & $tiled" \
    "for r = 0, 2 do begin & w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[160, 120], RETAIN=r) & $load & $frames & obj_destroy, w & endfor & print, 'frames'" \
    "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[160, 120]) & w->Draw, v & x = 1e-30 * 1e-30 & print, 'user'" \
    "w->Draw, v & y = 1e30 * 1e30 & w->GetProperty, IMAGE_DATA=a & print, 'user again'" \
    "$frames & obj_destroy, [w, v] & print, 'end'"
}
check() {
  local out=$2 errors
  errors=$(grep '^% Program caused arithmetic error' <<<"$out")
  reject "$1: no other error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' -e '^% Program caused arithmetic error' <<<"$out")"
  expect "$1: every statement ran" "^end$" "$out"
  same "$errors" $'% Program caused arithmetic error: Floating underflow\n% Program caused arithmetic error: Floating overflow' \
    "$1: only the program's own flags report"
  # Each after its own statement, none during the frames.
  same "$(grep -e '^frames$' -e '^user' -e '^% Program' <<<"$out" | sed 's/^% Program caused arithmetic error: /% /' | tr '\n' '|')" \
    "frames|user|% Floating underflow|user again|% Floating overflow|" \
    "$1: each message after its statement"
}
check EGL "$(session "-u DISPLAY -u WAYLAND_DISPLAY")"
# With no rasterizer threads the driver does all its work on the
# interpreter's thread: whatever it raises is there to be seen, whatever the
# timing.
check "EGL, one thread" "$(session "-u DISPLAY -u WAYLAND_DISPLAY LP_NUM_THREADS=0")"

# The software renderer (MESA windows, buffers, a vector capture, a kept
# instance) through OSMesa: the same rule.
sw_frames="for k = 0, 7 do begin & b->Draw, v & i = b->Read() & obj_destroy, i & w->Draw, v & w->GetProperty, IMAGE_DATA=a & endfor"
sw_session() {
  run "$1" "v = glw_scene() & m = v->Get()" \
    "for r = 0, 2 do begin & w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[160, 120], RETAIN=r, RENDERER=1) & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[160, 120]) & $sw_frames & w->Draw, v, /CREATE_INSTANCE & w->Draw, v, /DRAW_INSTANCE & obj_destroy, [w, b] & endfor & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[160, 120]) & c->Draw, v, FILENAME='v.eps', /VECTOR, /POSTSCRIPT & obj_destroy, c & print, 'frames'" \
    "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[160, 120], RENDERER=1) & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[160, 120]) & w->Draw, v & x = 1e-30 * 1e-30 & print, 'user'" \
    "b->Draw, v & y = 1e30 * 1e30 & w->GetProperty, IMAGE_DATA=a & print, 'user again'" \
    "$sw_frames & obj_destroy, [w, b, v] & print, 'end'"
}
for threads in "" "LP_NUM_THREADS=0"; do
  check "MESA${threads:+, one thread}" "$(sw_session "-u DISPLAY -u WAYLAND_DISPLAY $threads")"
done

. "$here/../lib/xvfb.sh"
start_xvfb || finish
out=$(session "KWO_GL_TEST_REPORT=0")
check GLX "$out"
finish

#!/usr/bin/env bash
# Drawing features on the WINDOW device (GL over EGL, no display) against
# the same scene on MESA: stroked lines at LINE_QUALITY 1 and GL lines with
# KWO_DISABLE_STROKED_LINES, fill patterns as stipple and as stencil, text
# (TrueType and vector), images with and without INTERPOLATE, and a tile
# pyramid whose read-back equals its data. No multisampling off the screen:
# the pictures are equal.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
headless() {
  printf '%s\n' "$@" | env -u DISPLAY -u WAYLAND_DISPLAY -u KWO_DISABLE_STROKED_LINES \
    KWO_PATH="$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1
}
# name | window keywords
cases=(
  "strokes|LINE_QUALITY=1"
  "stipple|"
  "stencil|"
  "text|"
  "image|"
  "pyramid|"
)
stmts=()
for c in "${cases[@]}"; do
  IFS='|' read -r name kw <<<"$c"
  stmts+=("w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[96, 64]${kw:+, $kw}) & m = OBJ_NEW('KWOgrWindow', DIMENSIONS=[96, 64], RENDERER=1${kw:+, $kw})"
    "v = glw_case('$name', w) & w->Draw, v & w->GetProperty, IMAGE_DATA=iw & obj_destroy, v"
    "v = glw_case('$name', m) & m->Draw, v & m->GetProperty, IMAGE_DATA=im"
    "print, 'case $name ', strjoin(strtrim(long([total(iw ne im), total(iw ne 20b and iw ne 30b and iw ne 40b) gt 50]), 2), ' ')"
    "obj_destroy, [w, m, v]")
done
# The dashed lines once more as GL lines (KWO_DISABLE_STROKED_LINES):
# another picture, equal on both devices.
stmts+=("w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[96, 64], LINE_QUALITY=1) & v = glw_case('strokes', w) & w->Draw, v & w->GetProperty, IMAGE_DATA=is"
  "m = OBJ_NEW('KWOgrWindow', DIMENSIONS=[96, 64], LINE_QUALITY=1, RENDERER=1)"
  "setenv, 'KWO_DISABLE_STROKED_LINES=1'"
  "w->Draw, v & w->GetProperty, IMAGE_DATA=iw & m->Draw, v & m->GetProperty, IMAGE_DATA=im"
  "print, 'lines ', strjoin(strtrim(long([total(iw ne im), total(iw ne is) gt 0]), 2), ' ')"
  "obj_destroy, [w, m, v]")
# A pyramid tile read back on WINDOW: the tile's data without its borders.
stmts+=("w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[96, 64]) & v = glw_case('pyramid', w) & w->Draw, v"
  "im = (v->Get())->Get(POSITION=0) & d = byte((lindgen(3, 96, 64) * 13) mod 247)"
  "t = w->QueryRequiredTiles(v, im, COUNT=n, /ALL_VISIBLE) & r = im->ReadFilteredData(w, TILE=t[0])"
  "x0 = t[0].x + (t[0].x gt 0) & y0 = t[0].y + (t[0].y gt 0) & s = size(r, /DIMENSIONS)"
  "print, 'readback ', n, array_equal(r[0:2, *, *], d[*, x0:x0+s[1]-1, y0:y0+s[2]-1])"
  "obj_destroy, [w, v]")
out=$(headless "${stmts[@]}")
reject "no error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' <<<"$out")"
for c in "${cases[@]}"; do
  IFS='|' read -r name _ <<<"$c"
  expect "$name: WINDOW = MESA, drawn" "^case $name 0 1$" "$out"
done
expect "GL lines without strokes: WINDOW = MESA, not the stroked picture" "^lines 0 1$" "$out"
expect "a pyramid tile read back" "^readback +[1-9][0-9]* +1$" "$out"
finish

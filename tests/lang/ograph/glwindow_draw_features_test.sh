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
# A thick solid line is stroked on WINDOW (MESA strokes only lines wider
# than its GL lines can be, and GL's wide lines are measured along an axis,
# not across the line): the stroke covers every pixel within 2 of the line
# and nothing beyond 4.5, away from the joins and ends (mitres, ends
# extended by half the width of 6). With KWO_DISABLE_STROKED_LINES both
# devices draw GL lines: equal, and another picture.
stmts+=("w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[96, 64], LINE_QUALITY=1) & v = glw_case('solid', w) & w->Draw, v & w->GetProperty, IMAGE_DATA=is"
  "m = OBJ_NEW('KWOgrWindow', DIMENSIONS=[96, 64], LINE_QUALITY=1, RENDERER=1)"
  "openw, u, /get_lun, 'solid.raw' & writeu, u, is & free_lun, u"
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
res=$(/usr/bin/python3 - <<'PY'
import numpy as np
img = np.fromfile("solid.raw", np.uint8).reshape(64, 96, 3)
ink = (img != np.array([20, 30, 40], np.uint8)).any(axis=2)
vx, vy = [8, 30, 52, 74, 90], [10, 54, 12, 50, 20]
yy, xx = np.mgrid[0:64, 0:96] + 0.5
dist = np.full(ink.shape, np.inf)
for i in range(4):
    ax, ay, bx, by = vx[i], vy[i], vx[i + 1], vy[i + 1]
    dx, dy = bx - ax, by - ay
    t = np.clip(((xx - ax) * dx + (yy - ay) * dy) / (dx * dx + dy * dy), 0, 1)
    dist = np.minimum(dist, np.hypot(xx - ax - t * dx, yy - ay - t * dy))
near = np.min([np.hypot(xx - x, yy - y) for x, y in zip(vx, vy)], axis=0) < 9
print("stroke", int(ink[dist <= 2].all()), int((~ink[(dist >= 4.5) & ~near]).all()), int(ink.sum() > 300))
PY
)
same "$res" "stroke 1 1 1" "a thick line is stroked on WINDOW: the whole width across the line, nothing beyond it"
expect "GL lines without strokes: WINDOW = MESA, not the stroked picture" "^lines 0 1$" "$out"
expect "a pyramid tile read back" "^readback +[1-9][0-9]* +1$" "$out"
finish

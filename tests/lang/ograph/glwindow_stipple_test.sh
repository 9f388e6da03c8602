#!/usr/bin/env bash
# Bit-mask fill patterns on the WINDOW device (GL over EGL, no display) go
# to the polygon stipple least significant bit first: bit 0 of a mask byte
# is its leftmost pixel, as on MESA (the mask is the one the pattern holds,
# read from the record the polygons hand over). Each mask sets bits of the first row
# only; the window is filled with the pattern, tiled every 32 pixels from
# the window's lower left corner.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
headless() {
  printf '%s\n' "$@" | env -u DISPLAY -u WAYLAND_DISPLAY timeout $((120 * ${KWO_TEST_TIME_SCALE:-1})) "$KWO" -quiet 2>&1
}
# name | the first row's four bytes | its lit columns (of 32)
cases=("b01|'01'xb, 0b, 0b, 0b|0" "b80|'80'xb, 0b, 0b, 0b|7" "b3|0b, 0b, 0b, '03'xb|24 25" "mix|'11'xb, '80'xb, 0b, '80'xb|0 4 15 31")
stmts=()
for c in "${cases[@]}"; do
  IFS='|' read -r name bytes _ <<<"$c"
  stmts+=("mask = bytarr(128) & mask[0:3] = [$bytes] & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 64, 64], COLOR=[0, 0, 0]) & mo = OBJ_NEW('KWOgrModel') & v->Add, mo"
    "mo->Add, OBJ_NEW('KWOgrPolygon', [-1, 65, 65, -1], [-1, -1, 65, 65], COLOR=[255, 255, 255], FILL_PATTERN=OBJ_NEW('KWOgrPattern', 2, PATTERN=mask))"
    "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[64, 64]) & w->Draw, v & w->GetProperty, IMAGE_DATA=iw"
    "g = OBJ_NEW('KWOgrWindow', DIMENSIONS=[64, 64], RENDERER=1) & g->Draw, v & g->GetProperty, IMAGE_DATA=ig"
    "lit = where(reform(iw[0, *, *]) gt 0, n) & print, '$name ', long(total(iw ne ig)), n, format='(A, 2I6)'"
    "if n gt 0 then print, '$name at ', strjoin(strtrim(lit mod 64, 2), ' ')"
    "if n gt 0 then print, '$name rows ', strjoin(strtrim(lit / 64, 2), ' ')"
    "obj_destroy, [w, g, v]")
done
# A line fill of spacing 8 and thickness 2 points (pixels here) at 0
# degrees: horizontal bands of 2 rows every 8 through the stencil, on both
# devices; the rows lit are whole rows.
stmts+=("v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 64, 64], COLOR=[0, 0, 0]) & mo = OBJ_NEW('KWOgrModel') & v->Add, mo"
  "mo->Add, OBJ_NEW('KWOgrPolygon', [-1, 65, 65, -1], [-1, -1, 65, 65], COLOR=[255, 255, 255], FILL_PATTERN=OBJ_NEW('KWOgrPattern', 1, SPACING=8, THICK=2, ORIENTATION=0))"
  "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[64, 64]) & w->Draw, v & w->GetProperty, IMAGE_DATA=iw"
  "g = OBJ_NEW('KWOgrWindow', DIMENSIONS=[64, 64], RENDERER=1) & g->Draw, v & g->GetProperty, IMAGE_DATA=ig"
  "r = total(reform(iw[0, *, *]) gt 0, 1) & print, 'hatch ', long(total(iw ne ig)), long(total(r eq 64)), long(total(r eq 0)), format='(A, 3I6)'"
  "obj_destroy, [w, g, v]")
out=$(headless "${stmts[@]}")
reject "no error" "^% " "$out"
for c in "${cases[@]}"; do
  IFS='|' read -r name _ cols <<<"$c"
  want_cols="" want_rows=""
  # lit pixels in raster order: rows 0 and 32, each with the columns in both tiles
  for r in 0 32; do for t in 0 32; do for x in $cols; do want_cols+=" $((t + x))"; want_rows+=" $r"; done; done; done
  n=$(wc -w <<<"$want_cols")
  expect "$name: WINDOW = MESA, $n pixels lit" "^$name +0 +$n$" "$out"
  expect "$name: bit 0 of a byte is its leftmost pixel" "^$name at$want_cols$" "$out"
  expect "$name: the mask's first row is the window's bottom row" "^$name rows$want_rows$" "$out"
done
expect "a line fill draws bands of 2 rows every 8, WINDOW = MESA" "^hatch +0 +16 +48$" "$out"
finish

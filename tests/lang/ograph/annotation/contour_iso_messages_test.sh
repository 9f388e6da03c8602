#!/usr/bin/env bash
# ISOCONTOUR messages that print: a bad POLYGONS list is reported and nothing
# is contoured (no error raised); two refused keywords in one call print the
# first as information and raise the last, and the session goes on.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"
out=$(session \
  "isocontour, findgen(3), v, c, geomx=findgen(3), geomy=findgen(3), polygons=[3, 0, 1, 7]" \
  "print, 'bad list ', size(v, /type), v, c" \
  "isocontour, fltarr(3, 3), v, c, c_value=[!values.f_nan], polygons={a:1}" \
  "print, 'after ', !error_state.msg" \
  "isocontour, findgen(3, 3), v, c, c_value=4.5 & print, 'still ', n_elements(v)")
expect "bad list reported" "^% ISOCONTOUR: Error, invalid connectivity list detected \(invalid vertex" "$out"
expect "bad list: LONG 0 outputs" "^bad list +3 +0 +0" "$out"
expect "first refusal printed" "^% ISOCONTOUR: Invalid value specified for keyword C_VALUE: Infinity or NaN" "$out"
expect "last refusal raised" "^after ISOCONTOUR: Expression must be an array in this context: POLYGONS" "$out"
expect "session usable" "^still +[0-9]+" "$out"
finish

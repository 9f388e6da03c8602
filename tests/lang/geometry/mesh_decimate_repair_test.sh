#!/usr/bin/env bash
# MESH_DECIMATE repairs its connectivity: an entry naming a missing vertex is
# zeroed with one message, a count running past the end ends the list; the
# rest is decimated. A LONG list of the caller is repaired in place.
. "$(dirname "$0")/../lib/testlib.sh"
out=$(session 'v = float([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]])' \
  'c = [3L, 0, 1, 2, 3, 1, 3, 4, 3, 1, 3, 2]' \
  'r = mesh_decimate(v, c, co) & print, r, co, format = "(9I3)"' 'print, c, format = "(12I3)"' \
  'c = [3L, 0, 1, 2, 4, 1, 3]' 'r = mesh_decimate(v, c, co) & print, r' 'print, c, format = "(7I3)"' 'exit')
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
expect "bad vertex reported" 'invalid connectivity list detected \(invalid vertex reference\)' "$flat"
expect "the others kept" '^  2  3  0  1  2  3  1  3  2$' "$out"
expect "zeroed in place" '^  3  0  1  2  0  0  0  0  3  1  3  2$' "$out"
expect "count past the end" 'invalid connectivity list detected \(invalid final polygon\)' "$flat"
expect "list ended there" '^  3  0  1  2 -1  1  3$' "$out"
finish

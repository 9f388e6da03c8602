#!/usr/bin/env bash
# A connectivity list naming a vertex that does not exist: the checker reports
# what it found, then MAP_PROJ_FORWARD stops with its own message and the
# POLYGONS variable is untouched.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"
out=$(printf '%s\n' "m = !map & m.projection = 8 & m.simple = 1 & m.a = 1" "p = 'kept'" \
  "r = map_proj_forward([0d, 1, 2], [0d, 1, 0], map_structure = m, connectivity = [3, 0, 1, 7], polygons = p)" \
  "print, p" "exit" | "$KWO" -quiet 2>&1 | tr -s ' \n' ' ')
fails=0
for want in "invalid connectivity list detected (invalid vertex reference)." \
            "invalid connectivity list detected (unable to compute normals)." "kept"; do
  [[ $out == *"$want"* ]] || { echo "FAIL: missing '$want' in: $out"; fails=1; }
done
[ $fails -eq 0 ] && echo "PASS"
exit $fails

#!/usr/bin/env bash
# Tessellated triangles cover each polygon set's odd-rule region (holes,
# islands, overlaps, a self-crossing ring) exactly once, against areas
# computed by shapely.
. "$(dirname "$0")/../lib/testlib.sh"
check="$(cd "$(dirname "$0")" && pwd)/tess_area_check.py"
cd "$work"

/usr/bin/python3 "$check" make areas.pro "$work/tris.txt" || fail "script not made"
out=$(printf '.run %s\nexit\n' "$work/areas.pro" | timeout 60 "$KWO" -quiet 2>&1)
reject "session: no error" "^% " "$(grep -v '^% Compiled module' <<<"$out")"
[ -s tris.txt ] || fail "no triangles written: $out"
if ! res=$(/usr/bin/python3 "$check" check tris.txt); then fail "areas differ:"$'\n'"$res"; fi
echo "$res"
finish

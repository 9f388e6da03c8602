#!/usr/bin/env bash
# CONTOUR against NumPy: PATH_XY points are the linear crossings of the
# levels on the grid edges (saddles, missing points, uneven X and Y as
# vectors and arrays) and on TRIANGULATE's triangles, each once, joined cell
# by cell; /FILL and /CELL_FILL colour the Z buffer as the z >= level mask.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/contour_check.py" make "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
printf '%s\n' "!quiet = 1" ".run $work/cases.pro" | timeout 120 "$KWO" -quiet >"$work/out" 2>&1
out=$(/usr/bin/python3 -W ignore "$here/fixtures/contour_check.py" check "$work/out")
reject "no case differs" "BAD" "$out"
expect "every case ran" "^CASES 6$" "$out"
finish

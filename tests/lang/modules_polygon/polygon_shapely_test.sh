#!/usr/bin/env bash
# KWOPOLYGEOM2D's Boolean operations on a table of shapes (overlapping
# squares, a square with a hole, a concave ring, touching, disjoint and
# nested squares) checked against shapely, and CONVEXHULL against scipy.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 "$here/fixtures/make_cases.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(cd "$work" && printf '!quiet = 1\n.run %s\nkwo_test_summary\nexit\n' "$work/cases.pro" |
  KWO_PATH="$here/../lib:$here/fixtures" timeout 120 "$KWO" -quiet 2>&1)
expect "summary" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
reject "messages" '^% ' "$out"
[ $fails -gt 0 ] && echo "$out" | head -60
finish

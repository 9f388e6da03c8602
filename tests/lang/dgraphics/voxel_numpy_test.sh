#!/usr/bin/env bash
# VOXEL_PROJ against NumPy: the maximum and the average along the view axis
# (data z, and data x under a permuting !P.T), rays started at a depth image,
# and colour and opacity tables (opaque: the nearest sample; transparent: the
# background).
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_voxel.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' "!quiet = 1" ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no case differs" "BAD|%" "$out"
expect "every case ran" "CASES +11$" "$out"
finish

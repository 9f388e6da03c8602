#!/usr/bin/env bash
# RENDER_SVG against rsvg-convert (the same library): each case's planes must
# equal the PNG rsvg-convert renders at the bitmap size, placed in the
# output, coloured and flipped bottom-up, within one level per channel.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
py="/usr/bin/python3 $here/fixtures/svg_cases.py"
$py make "$work" || { echo "FAIL: fixtures not made"; exit 1; }
stmts=("!quiet = 1" "cd, '$work'")
i=0
while IFS='|' read -r file kws; do
  n=$(printf '%03d' "$i")
  call="a = render_svg('$file'${kws:+, $kws})"
  stmts+=("$call" "openw, u, '$n.raw', /get_lun & writeu, u, a & free_lun, u"
          "openw, u, '$n.dims', /get_lun & printf, u, size(a, /dimensions) & free_lun, u")
  i=$((i + 1))
done <"$work/cases.txt"
out=$(session "${stmts[@]}")
same "$out" "" "session output"
res=$($py check "$work" 2>&1)
expect "pixels" "^0 bad$" "$res"
finish

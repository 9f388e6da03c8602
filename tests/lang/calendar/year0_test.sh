#!/usr/bin/env bash
# Year 0 does not exist: the conversion reports it and goes on as year 1.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"
out=$(printf "print, long64(julday(3, 1, 0)), long64(julday(3, 1, 1))\nexit\n" | "$KWO" -quiet 2>&1)
fails=0
grep -q '^% Calendar year 0 does not exist\.$' <<<"$out" || { echo "FAIL: no year-0 message: $out"; fails=1; }
grep -Eq '^ +1721483 +1721483$' <<<"$out" || { echo "FAIL: year 0 not read as year 1: $out"; fails=1; }
[ $fails -eq 0 ] && echo "PASS"
exit $fails

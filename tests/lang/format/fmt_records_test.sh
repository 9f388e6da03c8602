#!/usr/bin/env bash
# Records of formatted PRINT on the terminal: "$" keeps the last record open
# (also after the values of an array of structures inside a structure),
# a text-only format writes one record, empty records in newline mode, and
# the calendar-year message of a year-0 input field.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"
out=$(printf '%s\n' \
  "print, 5, format='(\"a\",I1,\$)'" \
  "print, 'next'" \
  "print, format='(\"only text\")'" \
  "print, [1,2], format='(I1,//,I1)'" \
  "print, 7, format='(\$,\"v=\",I1,\$)'" \
  "print, ''" \
  "print, {a:replicate({b:1},2)}, format='(I1,\$)'" \
  "print, 'next'" \
  "t = 0d & reads, '0', t, format='(C(CYI1))'" \
  "print, 'after'" \
  "exit" | "$KWO" -quiet 2>&1)
want=$(printf '%s\n' 'a5next' 'only text' '1' '' '2' 'v=7' '1' '1next' '% Calendar year 0 does not exist.' \
  '% Unable to apply format code CYI to input: "0".')
fails=0
if [ "$(head -n 10 <<<"$out")" != "$want" ]; then
  echo "FAIL: output differs"
  diff <(echo "$want") <(head -n 10 <<<"$out")
  fails=1
fi
tail -n 1 <<<"$out" | grep -qx 'after' || { echo "FAIL: session not usable after the error: $out"; fails=1; }
[ $fails -eq 0 ] && echo "PASS"
exit $fails

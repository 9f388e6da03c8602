#!/usr/bin/env bash
# SAVE of large arrays when the file cannot take them: a file-size limit
# refuses the blocks (the unmappable path: the writer ring's write fails),
# and another process cutting the file short while SAVE fills it through
# its mapping. Each gives SAVE's write error and the session goes on; what
# was written restores as a truncated file.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
# Under a 20 MB limit (SIGXFSZ ignored, so the writes fail with EFBIG).
got=$( (trap '' XFSZ; ulimit -f 20000; session "d = findgen(1e7) + 0.5 & save, d, filename='lim.sav'" "print, 'alive'") )
same "$got" "% Error writing save file: lim.sav.
% Execution halted at: \$MAIN\$          
alive" "file-size limit"
got=$(session "d = 1" "restore, 'lim.sav'" "print, d")
expect "the cut file restores as truncated" '^% RESTORE: Truncated save file, restored as much as possible: lim\.sav\.$' "$got"
expect "the variable is left" '^ +1$' "$got"
# The file cut to one page again and again while SAVE writes it: faults in
# the mapped range are caught (no SIGBUS ending the process).
( while [ ! -e stop ]; do truncate -s 4096 cut.sav 2>/dev/null; sleep 0.005; done ) &
cutter=$!
for _ in $(seq 8); do
  out=$(printf '%s\n' "d = findgen(5e7) & for k = 1, 5 do save, d, filename='cut.sav'" "print, 'alive'" |
    timeout 60 "$KWO" -quiet 2>&1)
  rc=$?
  [ $rc -lt 128 ] || fail "save during truncation: exit $rc (a signal)"$'\n'"$out"
  expect "save during truncation" '^alive$' "$out"
  reject "only the write error" '^%' "$(grep -v -E -e '^% Error writing save file: cut\.sav\.$' -e '^% Execution halted' <<<"$out")"
done
touch stop
wait "$cutter"
finish

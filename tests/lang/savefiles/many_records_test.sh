#!/usr/bin/env bash
# A file of many small heap records (collections of tens of thousands of
# entries, so the writer's and the reader's tables run to several MB) beside
# a 20 MB array and a structure: RESTORE in a new session gives every value
# back whole, in a plain and in a compressed file. The plain file cut inside
# the run of small records, or inside the large array, restores as truncated
# and leaves the session usable.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
n=20000
make="l = list() & for i = 0L, $n - 1 do l.add, hash('a', i, 'b', string(i), 'c', i * 0.5d) & big = dindgen(2621440) * 3 & s = {tag, x: 7L, name: 'nm'} & h = orderedhash(indgen(5000), sindgen(5000))"
check="print, n_elements(l), total(big) eq total(dindgen(2621440) * 3), s.x, s.name, n_elements(h)"
check+=" & print, l[0, 'a'], l[$n - 1, 'a'], l[12345, 'b'], l[777, 'c'], h[4999]"
check+=" & ok = 1 & for i = 0L, $n - 1, 997 do ok and= l[i, 'a'] eq i && l[i, 'b'] eq string(i) && l[i, 'c'] eq i * 0.5d & print, ok"
want="       20000   1           7nm        5000
           0       19999       12345       388.50000        4999
       1"
# kind | SAVE keyword
for kind in "plain|" "compressed|, /compress"; do
  name=${kind%%|*} kw=${kind#*|}
  got=$(session "$make" "save, l, big, s, h, filename='$name.sav'$kw" | grep -v '^% Compiled module')
  same "$got" "" "$name: saved"
  got=$(session "restore, '$name.sav'" "$check" | grep -v '^% Compiled module')
  same "$got" "$want" "$name: restored whole"
done

# Cut inside the small records (a few hundred KB in) and inside the array.
size=$(stat -c %s plain.sav)
for cut in 300000 $((size - 8000000)); do
  head -c "$cut" plain.sav >cut.sav
  got=$(session "restore, 'cut.sav'" "print, 'usable', 1 + 1")
  expect "cut at $cut: truncated" '^% RESTORE: Truncated save file, restored as much as possible: cut\.sav\.$' "$got"
  expect "cut at $cut: usable" '^usable +2$' "$got"
done
finish

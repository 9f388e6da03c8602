#!/usr/bin/env bash
# A save file holds no address of the process that wrote it: the same
# collections saved by two sessions (each with its own address layout)
# give files that differ only inside the date record. RESTORE still builds
# each store again.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
make="h = hash('a', 1L, 'b', [2, 3]) & l = list(1, 'two', 3.0) & o = orderedhash('x', 2, 'y', list(4)) & d = dictionary('q', 3)"
for k in 1 2; do
  got=$(session "$make" "save, h, l, o, d, filename='s$k.sav'" | grep -v '^% Compiled module')
  same "$got" "" "session $k saved"
  sleep 1
done
# Every differing byte lies within one run as long as the date text.
span=$(cmp -l s1.sav s2.sav | awk 'NR == 1 { first = $1 } { last = $1 } END { print (NR ? last - first : 0) }')
[ "$span" -lt 24 ] || fail "the files differ outside the date record (bytes spread over $span): $(cmp -l s1.sav s2.sav | head -20)"
got=$(session "restore, 's2.sav'" "print, h['a'], (h['b'])[1], l[1], o['x'], (o['y'])[0], d['q'], h.count(), l.count()" "h['c'] = 9 & l.add, 4 & print, h.count(), l.count()" | grep -v '^% Compiled module')
same "$got" "           1       3two       2       4       3           2           3
           3           4" "restored and used"
finish

#!/usr/bin/env bash
# Collections RESTORE keeps unmade until their first use behave as the ones
# it makes at once (RESTORE, VERBOSE=2 lists every heap variable and so
# makes them all): the same output and heap ids whether first used by a
# subscript, FOREACH, a method, HELP or PRINT, HEAP_GC, OBJ_VALID or
# OBJ_CLASS, a second SAVE, or freed unused (OBJ_DESTROY, reassignment,
# HEAP_FREE, another RESTORE); shared and cyclic references hold; subclasses
# with restore hooks of their own get their stores. Nothing is left on the
# heap afterwards. Damaged files are refused alike and leave the session
# usable.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
for c in hash orderedhash dictionary list; do
  printf '%s\n' "pro my$c::_overloadonrestore" "  print, 'hook my$c'" "  self->$c::_overloadonrestore" "end" \
    "pro my${c}__define" "  s = {my$c, inherits $c}" "end" >"my${c}__define.pro"
done
export KWO_PATH="$work:<KWO_DEFAULT>"
vars="h, o, d, l, s, e, el, p, keep"
make="h = hash('a', 1, 'b', [2, 3], 'c', 'x') & o = orderedhash('z', 1, 'y', 'two') & d = dictionary('Key', 5.5)"
make+=" & l = list(1, 'two', h, o, d, h) & o['self'] = o & h['list'] = l"
make+=" & s = list(obj_new('myhash', 'k', 'v'), obj_new('mylist', 'e0', 'e1'), obj_new('myorderedhash', 'q', 9), obj_new('mydictionary', 'Dk', 'dv'))"
make+=" & l.add, s & e = hash() & el = list() & p = ptr_new(h) & keep = 42"
got=$(session "$make" "save, $vars, filename='f.sav'" | grep -v '^% Compiled module')
same "$got" "" "saved"

info='^% (RESTORE: )?(Portable|Save file written|KWO version|Restored|Compiled module)'
left="dummy = 0 & v = 0 & x = 0 & y = 0 & z = 0 & h = 0 & o = 0 & d = 0 & l = 0 & s = 0 & e = 0 & el = 0 & ptr_free, p & heap_gc"
left+=" & dummy = obj_valid(count=n) & dummy = ptr_valid(count=m) & print, 'left', n, m"
hooks=$'hook myhash\nhook mylist\nhook myorderedhash\nhook mydictionary'
# name | statements after the RESTORE | output wanted
uses=(
  "subscript|print, h['b'], o['y'], d['KEY'], l[1], (*p)['c'] & print, (s[0])['k'], (s[1])[1], (s[2])['q'], (s[3])['dk'] & print, e.count(), el.count() & dummy = ptr_valid(count=m) & print, m|       2       3
two      5.50000twox
$hooks
ve1       9dv
           0           0
           1"
  "FOREACH|foreach v, o, k do print, k & n = 0 & foreach v, h do n++ & foreach v, l, i do print, i, obj_valid(v) & print, n|z
y
self
           0   0
           1   0
           2   1
           3   1
           4   1
           5   1
           6   1
       4"
  "method|print, h.count(), h.haskey('list'), d.haskey('key'), l.count(), l.where('two'), e.isempty(), el.isempty() & print, o.keys(), (s[1]).count()|           4       1       1           7           1
   1   1
hook mylist
z
y
self
           2"
  "HELP and PRINT|help, h, o, d, l, s, e, el & print, o & print, l & print, s[1] & print, h['list']|H               HASH  <ID=1  NELEMENTS=4>
O               ORDEREDHASH  <ID=2  NELEMENTS=3>
D               DICTIONARY  <ID=3  NELEMENTS=1>
L               LIST  <ID=4  NELEMENTS=7>
S               LIST  <ID=9  NELEMENTS=4>
E               HASH  <ID=@  NELEMENTS=0>
EL              LIST  <ID=@  NELEMENTS=0>
z:        1
y: two
self: ORDEREDHASH  <ID=2  NELEMENTS=3>
       1
two
HASH  <ID=1  NELEMENTS=4>
ORDEREDHASH  <ID=2  NELEMENTS=3>
DICTIONARY  <ID=3  NELEMENTS=1>
HASH  <ID=1  NELEMENTS=4>
LIST  <ID=9  NELEMENTS=4>
hook mylist
e0
e1
       1
two
HASH  <ID=1  NELEMENTS=4>
ORDEREDHASH  <ID=2  NELEMENTS=3>
DICTIONARY  <ID=3  NELEMENTS=1>
HASH  <ID=1  NELEMENTS=4>
LIST  <ID=9  NELEMENTS=4>"
  "HEAP_GC|heap_gc & dummy = obj_valid(count=n) & print, n & print, h['a'], o['z'], (s[1])[0]|          11
hook mylist
       1       1e0"
  "OBJ_VALID and OBJ_CLASS|print, obj_valid(h), obj_valid(l), obj_valid(e), obj_class(o), ' ', obj_class(d), ' ', obj_class(s[0]), obj_isa(s[3], 'HASH')|   1   1   1ORDEREDHASH DICTIONARY MYHASH   1"
  "SAVE again unused|save, $vars, filename='g.sav' & restore, 'g.sav' & print, h['b'], o['y'], (s[0])['k'], l.count(), e.count()|hook mydictionary
hook myorderedhash
hook myhash
hook myhash
       2       3
twov           7           0"
  "OBJ_DESTROY unused|obj_destroy, h & print, obj_valid(h), obj_valid(l[2]), l.count(), obj_valid(*p)|   0   0           7   0"
  "reassigned unused|l = 0 & s = 0 & heap_gc & dummy = obj_valid(count=n) & print, n, h.count(), h['a']|          11           4       1"
  "HEAP_FREE unused|heap_free, l & dummy = obj_valid(count=n) & print, n, obj_valid(h['list']), h.count(), obj_valid(s) & print, (s[1])[1]|          10   0           4   1
hook mylist
e1"
  "RESTORE again unused|restore, 'f.sav' & print, h['c'], l.count()|x           7"
  "shared and cyclic|x = l[2] & x['new'] = 1 & print, h.haskey('new'), (l[5]).haskey('new'), (*p).haskey('new') & y = o['self'] & y['w'] = 2 & print, o['w'] & z = h['list'] & z.add, 'more' & print, l.count(), l[-1]|       1       1       1
       2
           8more"
)
# (Before their first use the unmade collections' save forms hold no
# pointer heap variables, so PTR_VALID is compared once all are used.)
for row in "${uses[@]}"; do
  IFS='|' read -r name stmts want <<<"$row"
  want=${row#*|*|}
  lazy=$(session "restore, 'f.sav'" "$stmts" "$left" | grep -Ev "$info")
  made=$(session "restore, 'f.sav', verbose=2" "$stmts" "$left" | grep -Ev "$info")
  same "$lazy" "$made" "$name: as made at once"
  same "$(sed 's/ID=[0-9]*  NELEMENTS=0/ID=@  NELEMENTS=0/' <<<"$lazy")" "$want
left           0           0" "$name"
done

# Damaged files: refused the same way by both readers, the rest restored as
# far as it goes, the session usable and nothing left on the heap.
printf '%s\n' "pro kpoke::set, v" "  self.nlist = v" "end" "pro kpoke__define" "  s = {kpoke, inherits kwo_container}" "end" >kpoke__define.pro
got=$(session "h = hash('a', 1, 'b', 2, 'c', 3) & l = list(h, list('x')) & q = orderedhash('k', 'v') & keep = 42" \
  "save, h, l, q, keep, filename='d.sav'" \
  "c = obj_new('kpoke') & c->add, hash('in', 1) & c->set, -3 & l = list(h, c, list('y')) & save, l, q, keep, filename='k.sav'" |
  grep -v '^% Compiled module')
same "$got" "" "damaged files saved"
cat >mutate.py <<'PY'
import struct, sys
src, dst, what = sys.argv[1:4]
b = bytearray(open(src, 'rb').read())
at, heap, ids = 4, [], set()
r = lambda o: struct.unpack('>I', b[o:o + 4])[0]
w = lambda o, v: b.__setitem__(slice(o, o + 4), struct.pack('>I', v))
while True:
    t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
    if t == 6:
        break
    if t == 15:
        ids = set(struct.unpack('>%dI' % r(at + 16), b[at + 20:at + 20 + 4 * r(at + 16)]))
    if t == 16:
        heap.append(at)
    at = lo | (hi << 32)
# The record of the key 'b' (a scalar string) and the id vector of three
# naming it (the hash's keys; the vector's ids follow its 64-byte array
# descriptor and the data marker).
key = [a for a in heap if r(a + 24) == 7 and r(a + 32) == 7 and r(a + 36) == 1 and b[a + 44:a + 48] == b'b\0\0\0']
vec = [a + 100 for a in heap if r(a + 24) == 10 and r(a + 44) == 3 and r(key[0] + 16) in
       struct.unpack('>3I', b[a + 100:a + 112])]
assert len(key) == 1 and len(vec) == 1 and r(vec[0] + 4) in ids
if what == 'short':  # the key's record ends inside its value
    w(key[0] + 4, r(key[0] + 4) - 4)
elif what == 'cut':  # the file ends inside the key's record
    b = b[:key[0] + 30]
elif what == 'wrongid':  # the keys name an id the file does not hold
    w(vec[0] + 4, max(ids) + 1000)
elif what == 'dupid':  # the key's record gives the id of another
    w(key[0] + 16, r(vec[0]))
open(dst, 'wb').write(b)
PY
use=("print, 'kept', keep" "print, h.count(), h['a']" "print, l.count(), q['k']" "print, (l[-1]).count()")
gone="dummy = 0 & h = 0 & l = 0 & q = 0 & heap_gc & dummy = obj_valid(count=n) & dummy = ptr_valid(count=m) & print, 'left', n, m & print, 'usable', 6 * 7"
bad='% Unexpected item code found in save file.'
halt='% Execution halted at: $MAIN$'
rebuild="% Problem rebuilding a restored HASH."
# damage | file | output wanted (blanks squeezed, the first line aside)
damage=(
  "short|d|$bad $halt % PRINT: Variable is undefined: KEEP. $halt % Object reference type required in this context: H. $halt % Object reference type required in this context: L. $halt % Variable is undefined: L. $halt"
  "cut|d|% Truncated save file, restored as much as possible: cut.sav. $halt % PRINT: Variable is undefined: KEEP. $halt % Object reference type required in this context: H. $halt % Object reference type required in this context: L. $halt % Variable is undefined: L. $halt"
  "wrongid|d|kept 42 $rebuild $halt 2v 1"
  "dupid|d|$bad $halt kept 42 $rebuild $halt 2v 1"
  "container|k|% Damaged record in save file k.sav: <ObjHeapVar3(KPOKE)> NLIST is negative. $halt kept 42 % Object reference type required in this context: H. $halt 3v 1"
)
for row in "${damage[@]}"; do
  IFS='|' read -r name f want <<<"$row"
  file=$f.sav
  [ "$name" = container ] || { python3 mutate.py d.sav "$name.sav" "$name" || fail "$name: not made"; file=$name.sav; }
  # (the messages are compared without the routine's name they may carry)
  lazy=$(session "restore, '$file'" "${use[@]}" "$gone" | grep -Ev "$info" | sed 's/^% RESTORE: /% /')
  made=$(session "restore, '$file', verbose=2" "${use[@]}" "$gone" | grep -Ev "$info" | sed 's/^% RESTORE: /% /')
  same "$lazy" "$made" "damaged $name: as made at once"
  same "$(head -n -2 <<<"$lazy" | tr '\n' ' ' | tr -s ' ' | sed 's/ $//')" "$want" "damaged $name"
  same "$(tail -n 2 <<<"$lazy" | tr -s ' ')" $'left 0 0\nusable 42' "damaged $name: the session goes on"
done

finish

#!/usr/bin/env bash
# SAVE of a fixed session state (collections of every kind, nested and in
# cycles, shared references, structures, pointers to pointers, null
# pointers and objects, objects of a user class, many small collections)
# writes the same bytes as the committed file saved by an earlier build,
# but for the date of the timestamp record, the native store addresses the
# collections' instance data hold (stale in any file) and heap ids all
# shifted by one amount (start-up making more or fewer heap variables).
# RESTORE of the committed file gives the state back.
. "$(dirname "$0")/../lib/testlib.sh"
fixture="$(cd "$(dirname "$0")/../../fixtures/savefiles" && pwd)/fixed_state.sav"
cd "$work"
export KWO_DATAFILE_USER_COMMENTS=0
mkdir -p cls
cat > cls/pnode__define.pro <<'PRO'
function pnode::init, name, data, w
  self.name = name & self.data = ptr_new(data) & if n_elements(w) gt 0 then self.w = w
  return, 1
end
pro pnode::link, other
  self.next = other
end
function pnode::get, what
  case what of
    'name': return, self.name
    'next': return, self.next
    'data': return, *self.data
    'w': return, self.w
  endcase
end
pro pnode__define
  s = {pnode, inherits kwo_object, name: '', next: obj_new(), data: ptr_new(), w: [0d, 0d]}
end
PRO
export KWO_PATH="$work/cls:<KWO_DEFAULT>"
state=(
  "t = {pt, x: 1, y: 2.0} & u = replicate({pt, x: 3, y: 4.0}, 3) & an = {a: 'anon', b: [1b, 2b], c: {pt, 5, 6.0}}"
  "h = hash('a', 1, 'b', [2, 3], 'c', !null, 'n', ptr_new(), 'o', obj_new(), 's', t) & e = hash()"
  "o = orderedhash('z', 'last', 'y', {s, q: 1.5d, w: 'w'}, 7, 8ull) & o['self'] = o & d = dictionary('Key', ptr_new(7), 'u', u)"
  "pp = ptr_new(ptr_new(ptr_new(3.5))) & np = ptr_new() & q = [ptr_new(1), ptr_new(), pp]"
  "n1 = obj_new('pnode', 'one', h, [1d, 2d]) & n2 = obj_new('pnode', 'two', complex(1, -2)) & n1.link, n2 & n2.link, n1"
  "many = list() & for i = 0, 39 do many.add, hash('a', i, 'b', 'x' + string(i mod 7), 'c', 1.5 * i)"
  "l = list('x', h, h, e, o, d, list(), orderedhash(), dictionary(), reform(findgen(6), 3, 2), 5b, pp, n1, obj_new(), many)"
  "l.add, l & h['l'] = list(h, dcomplex(3, 4), [1ll, -2ll], 40000u, 'a string of some length')"
)
names="t, u, an, h, e, o, d, pp, np, q, n1, n2, l"
got=$(session "${state[@]}" "save, $names, filename='now.sav'" | grep -v '^% Compiled module')
same "$got" "" "SAVE is silent"
if [ -n "${KWO_MAKE_FIXTURE:-}" ]; then
  cp now.sav "$fixture"
  echo "fixture written: $fixture"
fi
python3 - "$fixture" now.sav <<'PY' || fail "the file differs from the committed one"
import struct, sys
def load(name):
    b = bytearray(open(name, 'rb').read())
    at, recs = 4, []
    while True:
        t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
        recs.append((t, at))
        if t == 6:
            break
        if t == 10:
            b[at + 16 + 1028:at + 16 + 1052] = bytes(24)  # the date
        at = lo | (hi << 32)
    return b, recs
old, orecs = load(sys.argv[1])
new, nrecs = load(sys.argv[2])
assert [t for t, _ in orecs] == [t for t, _ in nrecs], "record types"
assert len(old) == len(new), "length %d, was %d" % (len(new), len(old))
# The ids of the heap header, and the shift between the two files.
at = [a for t, a in orecs if t == 15][0] + 16
n = struct.unpack('>I', old[at:at + 4])[0]
oids = struct.unpack('>%dI' % n, old[at + 4:at + 4 + 4 * n])
nids = struct.unpack('>%dI' % n, new[at + 4:at + 4 + 4 * n])
shift = nids[0] - oids[0]
assert all(b - a == shift for a, b in zip(oids, nids)), "heap ids not shifted alike"
ids = set(oids)
bad = 0
# The collections' native store addresses (stale in any file) are LONG64
# words of the instance data: a pair whose high words are both user-space
# address tops, or an address in the committed file written as 0 now.
top = lambda w: 0x5000 <= w <= 0x7fff
i = 0
while i < len(old):
    a, b = old[i:i + 4], new[i:i + 4]
    i += 4
    if a == b:
        continue
    x, y = struct.unpack('>I', a)[0], struct.unpack('>I', b)[0]
    if x in ids and y - x == shift:
        continue
    if top(x) and (top(y) or (y == 0 and new[i:i + 4] == b'\0\0\0\0')):
        i += 4
        continue
    # The low word of an address whose high words are alike.
    if i >= 8 and top(struct.unpack('>I', old[i - 8:i - 4])[0]) and old[i - 8:i - 4] == new[i - 8:i - 4]:
        continue
    bad += 1
    if bad < 5:
        print("differs at", i, a.hex(), b.hex())
assert bad == 0, "%d words differ" % bad
PY

# The committed file restores the state in a fresh session (is: the same
# heap variable).
cp "$fixture" old.sav
is="function is, a, b & return, obj_valid(a, /get_heap_identifier) eq obj_valid(b, /get_heap_identifier) & end"
printf '%s\n' "${is//& /$'\n'}" > is.pro
check=(
  "print, t.x, u[2].y, an.c.y, h['a'], h['b'], h['c'] eq !null, ptr_valid(h['n']), obj_valid(h['o']), e.count()"
  "print, o['z'], (o['y']).q, o[7], is(o['self'], o), *(d['key']) eq *(d['KEY']), *(d['KEY']), (d['u'])[1].x"
  "print, ***pp, ptr_valid(np), ptr_valid(q[1]), *q[0], q[2] eq pp, n1.get('name'), (n1.get('next')).get('name'), is(n2.get('next'), n1)"
  "print, is(n1.get('data'), h), n2.get('data'), n1.get('w'), l.count(), is(l[1], l[2]), is(l[15], l), (l[14]).count()"
  "print, (l[14])[39, 'a'], (l[14])[39, 'b'], (l[14])[38, 'c'], size(l[9], /dimensions), l[10], is((h['l'])[0], h)"
  "print, (h['l'])[1], (h['l'])[2], (h['l'])[3], (h['l'])[4], obj_class(l[13]), (l[7]).count(), (l[8]).count()"
)
got=$(session "restore, 'old.sav'" "${check[@]}" | grep -v '^% Compiled module')
reject "restore of the committed file" '^%' "$got"
want="       1      4.00000      6.00000       1       2       3
   1   0   0           0
last       1.5000000                     8   1   1       7       3
      3.50000   0   0       1   1onetwo   1
   1(      1.00000,     -2.00000)       1.0000000       2.0000000
          16   1   1          40
      39x       4      57.0000           3           2
   5   1
(       3.0000000,       4.0000000)                     1                    -2
   40000a string of some length           0           0"
same "$got" "$want" "restored state"

# The same state saved compressed: every record body inflates to the plain
# file's body (the stale addresses aside), and the file restores the state.
got=$(session "${state[@]}" "save, $names, filename='z.sav', /compress" | grep -v '^% Compiled module')
same "$got" "" "SAVE, /COMPRESS is silent"
python3 - now.sav z.sav <<'PY' || fail "compressed bodies differ from the plain ones"
import struct, sys, zlib
def bodies(name):
    b = open(name, 'rb').read()
    z = b[:4] == b'SR\x00\x06'
    at, out = 4, []
    while True:
        t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
        if t == 6:
            return out
        nxt = lo | (hi << 32)
        body = b[at + 16:nxt]
        out.append((t, zlib.decompress(body) if z else body))
        at = nxt
a, b = bodies(sys.argv[1]), bodies(sys.argv[2])
assert [t for t, _ in a] == [t for t, _ in b], "record types"
top = lambda w: 0x5000 <= w <= 0x7fff
for (t, x), (_, y) in zip(a, b):
    if t == 10:
        continue  # the date
    assert len(x) == len(y), "a body's length"
    i = 0
    while i < len(x):
        if x[i:i + 4] != y[i:i + 4]:
            u, v = struct.unpack('>I', x[i:i + 4])[0], struct.unpack('>I', y[i:i + 4])[0]
            if top(u) and top(v):
                i += 4
            else:
                # The low word of an address whose high words are alike.
                w = struct.unpack('>I', x[i - 4:i])[0] if i >= 4 else 0
                assert top(w) and x[i - 4:i] == y[i - 4:i], "a body differs at %d" % i
        i += 4
PY
cp z.sav zz.sav
got=$(session "restore, 'zz.sav'" "${check[@]}" | grep -v '^% Compiled module')
same "$got" "$want" "restored from the compressed file"


# Many small records in a compressed file (over 2 MB of them, read in order
# through the unit's buffer of 1 MB): restored whole.
got=$(session "big = list() & for i = 0, 3999 do big.add, hash('a', i, 'b', 'x' + string(i), 'c', [i, -i])" \
  "save, big, filename='bz.sav', /compress & big = 0" \
  "restore, 'bz.sav' & bad = 0 & for i = 0, 3999 do if big[i, 'a'] ne i || big[i, 'b'] ne 'x' + string(i) || total(big[i, 'c']) ne 0 then bad++" \
  "print, big.count(), bad, (file_info('bz.sav')).size gt 2000000")
same "$got" "        4000       0   1" "many small records through a compressed file"
# Each small record of both compressed files is the zlib stream the file's
# layer makes of a body alone: header 78 9C, the raw deflate (default level,
# 15-bit window, memory level 8) of the body given whole and then finished,
# the body's Adler-32.
python3 - z.sav bz.sav <<'PY' || fail "compressed records are not the layer's streams"
import struct, sys, zlib
for name in sys.argv[1:]:
    b = open(name, 'rb').read()
    at, n = 4, 0
    while True:
        t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
        if t == 6:
            break
        nxt = lo | (hi << 32)
        body = b[at + 16:nxt]
        plain = zlib.decompress(body)
        if len(plain) < 65536:
            c = zlib.compressobj(-1, zlib.DEFLATED, -15, 8, 0)
            want = b'\x78\x9c' + c.compress(plain) + c.flush() + struct.pack('>I', zlib.adler32(plain))
            assert body == want, "%s: record %d" % (name, n)
        n += 1
        at = nxt
    assert n > 20, name
PY

# Damaged copies of the committed file, each refused as the reader always
# refused it: name | damage to a heap record in the middle of the run of
# heap records (or to the last object's structure reference) | output.
cat > mutate.py <<'PY'
import struct, sys
src, dst, what = sys.argv[1], sys.argv[2], sys.argv[3]
b = bytearray(open(src, 'rb').read())
at, heap, objs = 4, [], []
while True:
    t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
    if t == 6:
        break
    if t == 16:
        heap.append(at)
        if struct.unpack('>I', b[at + 20:at + 24])[0] & 4:
            objs.append(at)
    at = lo | (hi << 32)
w = lambda off, v: b.__setitem__(slice(off, off + 4), struct.pack('>I', v))
r = lambda off: struct.unpack('>I', b[off:off + 4])[0]
mid = heap[len(heap) // 2]
if what == 'flags':  # pointer and object at once
    w(mid + 20, 6)
elif what == 'back':  # the chain goes backwards
    w(mid + 4, mid - 8)
    w(mid + 8, 0)
elif what == 'short':  # the record ends inside its value
    w(mid + 4, r(mid + 4) - 4)
elif what == 'type':  # no such type
    w(mid + 24, 99)
elif what == 'ntags':  # a reference to a described definition with another tag count
    sd = objs[-1] + 16 + 8 + 8 + 64
    nt = sd + 8 + (r(sd + 4) + 3) // 4 * 4 + 4
    w(nt, r(nt) + 1)
open(dst, 'wb').write(b)
PY
counts="print, n_elements(t), n_elements(u), n_elements(an), n_elements(h), n_elements(e), n_elements(o), n_elements(d), n_elements(pp), n_elements(np), n_elements(q), n_elements(n1), n_elements(n2), n_elements(l)"
all="           1           3           1           7           0           4
           2           1           1           3           1           1
          16"
none="           0           0           0           0           0           0
           0           0           0           0           0           0
           0"
bad="% RESTORE: Unexpected item code found in save file.
% Execution halted at: \$MAIN\$          "
damage=(
  "flags|$bad
$all"
  "back|$bad
$none"
  "short|$bad
$none"
  "type|$bad
$all"
  "ntags|% Wrong number of tags defined for structure: LIST.
% RESTORE: Structure not restored due to conflict with existing definition:
            LIST.
% Execution halted at: \$MAIN\$          
$all"
)
for row in "${damage[@]}"; do
  name=${row%%|*}
  python3 mutate.py "$fixture" "$name.sav" "$name"
  got=$(session "restore, '$name.sav'" "$counts" | grep -v '^% Compiled module')
  same "$got" "${row#*|}" "damaged file: $name"
done
finish

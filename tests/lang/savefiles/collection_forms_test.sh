#!/usr/bin/env bash
# The save forms of HASH, ORDEREDHASH, DICTIONARY and LIST that SAVE takes
# straight from their stores are the ones their save hooks make: a subclass
# whose own _OVERLOADONSAVE calls the hook gets the hook's form, and the
# heap header and pointer records of both files are the same bytes; heap ids
# advance alike; nothing is left on the heap after SAVE; a collection marked
# HEAP_NOSAVE leaves no save form behind.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
mkdir -p cls
for c in hash orderedhash dictionary list; do
  cat > "cls/${c}sub__define.pro" <<PRO
pro ${c}sub::_overloadonsave
  self->${c}::_overloadonsave
end
pro ${c}sub__define
  s = {${c}sub, inherits ${c}}
end
PRO
done
export KWO_PATH="$work/cls:<KWO_DEFAULT>"
# One class defined ahead in both sessions, so that both make the same heap
# variables before the SAVE.
make() {  # suffix ('' or 'sub') -> statements building the same data
  echo "x = obj_new('orderedhashsub') & x = obj_new('hashsub') & x = obj_new('dictionarysub') & x = obj_new('listsub') & x = 0"
  echo "h = obj_new('hash$1', 'a', 1, 'b', [2, 3], 'c', !null) & e = obj_new('hash$1')"
  echo "o = obj_new('orderedhash$1', 'z', 'last', 'y', {s, q: 1.5d, w: 'w'}) & d = obj_new('dictionary$1', 'Key', ptr_new(7))"
  echo "l = obj_new('list$1', 'x', h, e, o, d, obj_new('list$1'), reform(findgen(3), 3, 1), 5b)"
  echo "o['self'] = o & l.add, l"
}
check=(
  "dummy = ptr_valid(count=n1) & dummy = obj_valid(count=m1) & p0 = ptr_new(0)"
  "save, l, filename='f.sav'"
  "p1 = ptr_new(0) & dummy = ptr_valid(count=n2) & dummy = obj_valid(count=m2)"
  "print, n2 - n1, m2 - m1 & print, p0, p1"
  "print, l.count(), h['b'], o.keys(), d['KEY'] eq d['key'], (l[5]).count()"
)
for suffix in "" sub; do
  mkdir -p "s$suffix"
  mapfile -t lines < <(make "$suffix")
  got=$(cd "s$suffix" && session "${lines[@]}" "${check[@]}" | grep -v '^% Compiled module')
  out[${#suffix}]=$got
done
direct=${out[0]}
hooked=${out[3]}
# Two pointers more (p0, p1); the id after the SAVE as far past the one
# before it as the hooks' form takes.
same "$direct" "$hooked" "heap counts and ids as the hooks make them"
expect "no form left" '^ +1 +0$' "$direct"
python3 - "s/f.sav" "ssub/f.sav" <<'PY' || fail "heap records differ from the hooks' form"
import struct, sys
def records(name):
    b = open(name, 'rb').read()
    at, out = 4, []
    while True:
        t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
        nxt = lo | (hi << 32)
        if t == 6:
            return out
        out.append((t, b[at + 16:nxt]))
        at = nxt
def heap(name):
    rs = records(name)
    header = [body for t, body in rs if t == 15]
    ptrs = {body[:4]: body for t, body in rs
            if t == 16 and struct.unpack('>I', body[4:8])[0] & 2}
    return header, ptrs
a, b = heap(sys.argv[1]), heap(sys.argv[2])
assert a[0] == b[0], "heap header"
assert len(a[1]) > 20 and a[1] == b[1], "pointer records"
PY

# Restored in a fresh process, both give the same collections.
dump=(
  "h = l[1] & e = l[2] & o = l[3] & d = l[4]"
  "print, l.count(), h['b'], h['c'] eq !null, e.count(), o.keys(), (o['y']).w, *(d['KEY'])"
  "print, (l[5]).count(), size(l[6], /dimensions), l[7], (l[8]).count() & x = o['self'] & print, x.count()"
)
for s in s ssub; do
  got=$(cd "$s" && session "restore, 'f.sav'" "${dump[@]}" | grep -v '^% Compiled module')
  reject "restored $s" '^%' "$got"
  back[${#s}]=$got
done
same "${back[1]}" "${back[4]}" "restored alike"
expect "restored values" '^ +9 +2 +3$' "${back[1]}"

# A collection marked HEAP_NOSAVE is not written; it keeps no save form.
got=$(session "h = hash('a', 1) & heap_nosave, h & l = list(h, 2)" \
  "dummy = ptr_valid(count=n1) & save, l, filename='n.sav' & dummy = ptr_valid(count=n2) & print, n2 - n1" \
  "restore, 'n.sav' & print, l.count(), obj_valid(l[0])")
same "$got" "           0
           2   0" "HEAP_NOSAVE collection"
# Save forms taken directly and made by a hook in one SAVE: the hook's heap
# variables are numbered between the direct forms' parts, and the records
# go out in one ascending order.
mkdir -p mixed
got=$(cd mixed && session "l = list(hash('a', 1), obj_new('hashsub', 'b', 'two'), hash('c', [3, 4]), obj_new('listsub', 5, 'six'), list(7))" \
  "save, l, filename='m.sav'" | grep -v '^% Compiled module')
same "$got" "" "mixed save is silent"
got=$(cd mixed && session "restore, 'm.sav'" "print, (l[0])['a'], (l[1])['b'], (l[2])['c']" \
  "print, (l[3])[1], (l[4])[0], obj_class(l[1])" | grep -v '^% Compiled module')
same "$got" "       1two       3       4
six       7HASHSUB" "mixed forms restored"

# Heap records of every scalar type and of a save form's id vector hold the
# same value bytes as variable records of the same values (the writer
# encodes the commonest heap records in a path of their own).
vals="v1 = 5b & v2 = -5 & v3 = 40000u & v4 = -7L & v5 = 4000000000ul & v6 = -1.5 & v7 = 2.5d"
vals+=" & v8 = complex(1, -2) & v9 = dcomplex(3, 4) & v10 = -9ll & v11 = 9ull & v12 = 'abcde'"
vals+=" & v13 = '' & v14 = 'wxyz' & v15 = ptr_new(1) & v16 = hash() & v17 = [3L, 4L]"
names="v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15, v16, v17"
got=$(session "$vals & l = list($names, !null) & p = ptr_new(-3.25d) & b = ptr_new(7b)" \
  "save, $names, l, p, b, filename='v.sav'" "restore, 'v.sav' & print, l[0], l[1], l[11], l[12] eq '', l.count()")
same "$got" "   5      -5abcde   1          18" "scalar values saved in a list"
# Read back in a fresh session, the list's elements (heap records) equal
# the variables (variable records) in type and value.
got=$(session "restore, 'v.sav' & vs = list($names) & bad = 0" \
  "for i = 0, 13 do if size(l[i], /type) ne size(vs[i], /type) || l[i] ne vs[i] then bad++" \
  "print, bad, *p, *b, *(l[14]), n_elements(l[17]), size(*b, /type)")
same "$got" "       0      -3.2500000   7       1           0           1" "scalars restored from heap records"
python3 - v.sav <<'PY' || fail "heap record values differ from variable record values"
import struct, sys
b = open(sys.argv[1], 'rb').read()
at, variables, heap = 4, {}, []
while True:
    t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
    nxt = lo | (hi << 32)
    body = b[at + 16:nxt]
    if t == 6:
        break
    if t == 2:
        n = struct.unpack('>I', body[:4])[0]
        variables[body[4:4 + n].decode()] = body[4 + (n + 3) // 4 * 4:]
    if t == 16:
        heap.append(body[8:])
    at = nxt
scalars = ['V%d' % i for i in range(1, 15)]
for v in scalars:
    assert variables[v] in heap, v
# The list's id vector: POINTER array of 18 ids with its array header.
vec = [h for h in heap if h[:8] == struct.pack('>II', 10, 0x14)]
assert any(struct.unpack('>16I', h[8:72]) == (8, 4, 72, 18, 1, 0, 0, 8, 18, 1, 1, 1, 1, 1, 1, 1)
           and h[72:76] == struct.pack('>I', 7) and len(h) == 76 + 72 for h in vec), vec
# The null element: UNDEFINED with the null flag, nothing after it.
assert struct.pack('>II', 0, 0x40) in heap
# The pointers' targets: DOUBLE and BYTE.
assert struct.pack('>IIId', 5, 0, 7, -3.25)[:12] + struct.pack('>d', -3.25) in heap
assert struct.pack('>IIIIB3x', 1, 0, 7, 1, 7) in heap
PY

finish

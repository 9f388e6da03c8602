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
finish

#!/usr/bin/env bash
# A tessellator saved with its polygons tessellates the same after RESTORE
# in a new session, keeps them through HEAP_GC, takes new ones, and frees
# everything on RESET and OBJ_DESTROY.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

make="t = OBJ_NEW('KWOgrTessellator')
t->AddPolygon, [[0,0],[4,0],[4,4],[0,4]], AUXDATA=[[0,1],[4,1],[4,5],[0,5]]
t->AddPolygon, [1,3,3,1], [1,1,3,3], POLYGON=[4,0,1,2,3], AUXDATA=[[1,2],[3,2],[3,4],[1,4]]
t->AddPolygon, [[2,-1],[5,2],[2,5],[-1,2]], AUXDATA=[[2,0],[5,3],[2,6],[-1,3]]"
show="r = t->Tessellate(v, c, AUXDATA=a)
print, 'result', r, n_elements(c), size(v, /dimensions), size(a, /type)
print, 'sums', total(v, 1), format='(a, 100f10.4)'
print, 'aux', a, format='(a, 100f10.4)'
print, 'conn', c, format='(a, 200i4)'"

before=$(session "$make" "$show" "save, t, filename='t.sav'" "print, 'saved'")
reject "first session: no error" "^% " "$before"
expect "saved" "^saved$" "$before"
expect "made vertices" "^result +1 " "$before"

after=$(session "restore, 't.sav'" "heap_gc" "$show" \
  "t->AddPolygon, [[10,10],[11,10],[11,11]], AUXDATA=[[9,9],[9,9],[9,9]]" \
  "r = t->Tessellate(v2, c2) & print, 'grown', r, n_elements(v2) / 2 - n_elements(v) / 2, n_elements(c2) - n_elements(c)" \
  "t->Reset & void = ptr_valid(count=n) & print, 'reset', n" \
  "t->AddPolygon, [[0,0],[1,0],[1,1]] & print, 'plain', t->Tessellate(v, c)" \
  "obj_destroy, t & void = ptr_valid(count=n) & print, 'left', n")
reject "restored session: no error" "^% " "$after"
for tag in result sums aux conn; do
  same "$(grep "^$tag" <<<"$after")" "$(grep "^$tag" <<<"$before")" "$tag after RESTORE and HEAP_GC"
done
expect "a restored tessellator takes new polygons" "^grown +1 +3 +4$" "$after"
expect "RESET frees the restored polygons" "^reset +0$" "$after"
expect "auxiliary choice free after RESET" "^plain +1$" "$after"
expect "nothing left" "^left +0$" "$after"

finish

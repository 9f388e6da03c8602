#!/usr/bin/env bash
# Session resets with live objects and pointers held in cycles, COMMON blocks,
# user system variables, structures and object fields, while a CLEANUP
# method that makes new objects exists: the heap is emptied without running
# program code, nothing is reported, and objects work again afterwards.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat >rhc_node__define.pro <<'PRO'
pro rhc_node::cleanup
  common rhc_log, made
  made = obj_new('rhc_node')
end
pro rhc_node::set, o
  self.other = o
end
pro rhc_node__define
  s = {rhc_node, other: obj_new(), p: ptr_new()}
end
PRO
setup=("common rhc_c, keep" "a = obj_new('rhc_node') & b = obj_new('rhc_node')" "a->set, b & b->set, a"
  "keep = [a, obj_new('rhc_node')]" "defsysv, '!rhc_sys', ptr_new(a)"
  "p = ptr_new(/allocate_heap) & *p = {self: p, o: b}" "a = 0 & b = 0")
for reset in .reset_session .full_reset_session; do
  out=$(cd "$work" && session "${setup[@]}" "x = obj_valid(count=n) & print, 'before', n" "$reset" \
    "x = obj_valid(count=n) & y = ptr_valid(count=m) & print, 'after', n, m" \
    "o = obj_new('rhc_node') & o = 0 & x = obj_valid(count=n) & print, 'again', n")
  expect "$reset: objects before" '^before +3$' "$out"
  expect "$reset: heap emptied" '^after +0 +0$' "$out"
  expect "$reset: objects work again (CLEANUP made one)" '^again +1$' "$out"
  reject "$reset: no message" '^% [^C]' "$out"
done
finish

#!/usr/bin/env bash
# PRINT of an object and the implied print of the executive (an expression
# typed alone) write what the object's _OVERLOADPRINT and
# _OVERLOADIMPLIEDPRINT methods return, one element per line.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat >fp_show__define.pro <<'PRO'
function fp_show::_overloadprint
  return, reform(['line a', 'line b'], 1, 2)
end
function fp_show::_overloadimpliedprint, name
  return, ['[' + name + ']', 'second']
end
pro fp_show__define
  void = {fp_show, inherits kwo_object, a:0}
end
PRO
nl=$'\n'
out=$(session "o = obj_new('fp_show')" "o" "print, o" "obj_new('fp_show')" "print, 7, o" \
  "b = obj_new('kwo_object')" "print, b" "b")
got=$(grep -v 'Compiled module' <<<"$out")
same "$got" "[O]${nl}second${nl}line a${nl}line b${nl}[<Expression>]${nl}second${nl}       7 line a${nl}line b${nl}<ObjHeapVar3(KWO_OBJECT)>${nl}<ObjHeapVar3(KWO_OBJECT)>" \
  "printed forms"
finish

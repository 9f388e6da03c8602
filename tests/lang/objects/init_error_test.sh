#!/usr/bin/env bash
# An error inside an INIT method run by OBJ_NEW: the report names the INIT
# routine with its file and line and the frames that called it, then where
# execution halted (the level that asked for the object); the object is gone
# and the session stays usable.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat >ie_point__define.pro <<'PRO'
function ie_point::init, x
  self.x = x
  y = ie_nosuch + 1
  return, 1
end

pro ie_point__define
  void = {ie_point, x:0.0}
end
PRO
cat >ie_outer__define.pro <<'PRO'
function ie_outer::init
  self.inner = obj_new('ie_point', 5)
  return, 1
end

pro ie_outer__define
  void = {ie_outer, inner:obj_new()}
end
PRO
cat >ie_maker.pro <<'PRO'
pro ie_maker
  p = obj_new('ie_point', 1)
  print, 'not reached'
end
PRO
cat >ie_catcher.pro <<'PRO'
function ie_catcher
  catch, err
  if err ne 0 then begin
    catch, /cancel
    return, 'caught ' + !error_state.msg
  endif
  p = obj_new('ie_point', 1)
  return, 'not reached'
end
PRO
export KWO_PATH="$work:<KWO_DEFAULT>"
file='/.*ie_point__define\.pro$'

out=$(session "p = obj_new('ie_point', 3)" "print, 'level', scope_level()" "v = obj_valid(count=n)" "print, 'objects', n" \
  "print, 'after', 1 + 1")
expect "main: message" "^% Variable is undefined: IE_NOSUCH\.$" "$out"
expect "main: INIT frame with file and line" "^% Error occurred at: IE_POINT::INIT +3 $file" "$out"
expect "main: its caller" "^% {20}\\\$MAIN\\\$ *$" "$out"
expect "main: halted at the main level" "^% Execution halted at: \\\$MAIN\\\$ *$" "$out"
expect "main: back at the main level" "^level +1$" "$out"
expect "main: no object left" "^objects +0$" "$out"
expect "main: session usable" "^after +2$" "$out"

out=$(session "ie_maker" "print, 'level', scope_level()" "retall" "print, 'level', scope_level()")
expect "routine: INIT frame" "^% Error occurred at: IE_POINT::INIT +3 $file" "$out"
expect "routine: the calling routine" "^% +IE_MAKER +2 .*ie_maker\.pro$" "$out"
expect "routine: halted in the caller" "^% Execution halted at: IE_MAKER +2 " "$out"
expect "routine: stopped in the caller" "^level +2$" "$out"
expect "routine: RETALL" "^level +1$" "$out"
reject "routine: INIT frame left behind" "halted at: IE_POINT|^level +3|not reached" "$out"

out=$(session "o = obj_new('ie_outer')" "v = obj_valid(count=n)" "print, 'objects', n")
expect "nested: inner INIT first" "^% Error occurred at: IE_POINT::INIT +3 $file" "$out"
expect "nested: then the outer INIT" "^% +IE_OUTER::INIT +2 .*ie_outer__define\.pro$" "$out"
expect "nested: halted at the main level" "^% Execution halted at: \\\$MAIN\\\$ *$" "$out"
expect "nested: no object left" "^objects +0$" "$out"

out=$(session "print, ie_catcher()" "print, 'level', scope_level()")
expect "catch: handled in the caller" "^caught Variable is undefined: IE_NOSUCH\.$" "$out"
expect "catch: back at the main level" "^level +1$" "$out"
reject "catch: no report" "occurred|halted|not reached" "$out"
finish

#!/usr/bin/env bash
# An error inside NAME__DEFINE, run when {NAME} needs the definition: the
# error is reported where it occurred and execution halts where the structure
# was asked for; the definition routine's frame is gone, whether that is the
# main level, a routine or a routine with CATCH.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat >de_bad__define.pro <<'PRO'
pro de_bad__define
  y = de_undefined_thing + 1
  x = {de_bad, a: 0L}
end
PRO
cat >de_user.pro <<'PRO'
pro de_user
  s = {de_bad}
  print, 'not reached'
end
PRO
cat >de_catcher.pro <<'PRO'
function de_catcher
  catch, err
  if err ne 0 then begin
    catch, /cancel
    return, 'caught at level ' + strtrim(scope_level(), 2)
  endif
  s = {de_bad}
  return, 'not reached'
end
PRO
export KWO_PATH="$work:<KWO_DEFAULT>"

out=$(session "s = {de_bad}" "print, 'level', scope_level()")
expect "main: message" "^% Variable is undefined: DE_UNDEFINED_THING\.$" "$out"
expect "main: where it occurred" "^% Error occurred at: DE_BAD__DEFINE +2 .*de_bad__define.pro$" "$out"
expect "main: halted at the main level" "^% Execution halted at: \\\$MAIN\\\$ *$" "$out"
expect "main: back at the main level" "^level +1$" "$out"
reject "main: frame left behind" "halted at: DE_BAD__DEFINE|^level +2" "$out"

out=$(session "de_user" "print, 'level', scope_level()" "retall" "print, 'level', scope_level()")
expect "routine: halted in the caller" "^% Execution halted at: DE_USER +2 " "$out"
expect "routine: stopped in the caller" "^level +2$" "$out"
expect "routine: RETALL" "^level +1$" "$out"
expect "routine: where it occurred" "^% Error occurred at: DE_BAD__DEFINE +2 " "$out"
reject "routine: frame left behind" "halted at: DE_BAD__DEFINE|^level +3|not reached" "$out"

out=$(session "print, de_catcher()" "print, 'level', scope_level()")
expect "catch: handled in the caller" "^caught at level 2$" "$out"
expect "catch: back at the main level" "^level +1$" "$out"
reject "catch: no halt" "halted|not reached" "$out"
finish

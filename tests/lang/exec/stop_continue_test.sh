#!/usr/bin/env bash
# Statements typed while a routine is stopped, then resuming it: the code of
# the statement that called the routine must still be intact when the routine
# returns into it, at every depth of stops.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat >sc_stop.pro <<'PRO'
pro sc_stop, r
  r = 5
  stop
  print, 'after', r
end
PRO
cat >sc_fstop.pro <<'PRO'
function sc_fstop, n
  b = n * 2
  stop
  return, b + 1
end
PRO
cat >sc_outer.pro <<'PRO'
pro sc_outer, r
  r = sc_fstop(4) + 100
  print, 'outer', r
end
PRO
export KWO_PATH="$work:<KWO_DEFAULT>"

out=$(session "sc_stop, z" "print, r * 3" "q = [1, 2, 3]" ".continue" "print, 'main', z" "print, 'next'")
same "$(grep -v '^%' <<<"$out")" $'      15\nafter       5\nmain       5\nnext' "procedure stop"
reject "procedure stop: no fault" "unknown instruction|underflow|Internal error|halted" "$out"

out=$(session "y = sc_fstop(3) + 10" "b = b * 10" "print, b" ".continue" "print, y")
same "$(grep -v '^%' <<<"$out")" $'      60\n      71' "function stop inside an expression"
reject "function stop: no fault" "unknown instruction|underflow|Internal error|halted" "$out"

# a stop inside a routine called by a statement typed at another stop
out=$(session "sc_outer, z" "k = sc_fstop(1) * 2" ".continue" "print, 'k', k" ".continue" "print, 'z', z")
same "$(grep -v '^%' <<<"$out")" $'k       6\nouter     109\nz     109' "nested stops"
reject "nested stops: no fault" "unknown instruction|underflow|Internal error|halted" "$out"


# a variable made at the stop lives outside the routine's layout: messages
# still name it
out=$(session "sc_stop, z" "newv = [1, 2]" "print, newv[5]" ".continue")
expect "variable made at a stop is named" "^% Attempt to subscript NEWV with <INT +\\( +5\\)> is out of range\\.$" "$out"
expect "resumed after the error" "^after +5$" "$out"
# a stop inside a routine called from native code (an INIT that OBJ_NEW
# runs) abandons the call there: none of its frames is left to continue, and
# the statement fails with the stop's report (its routine and line come
# first, ahead of any line break of a long message), which a CATCH sees
cat >sc_init__define.pro <<'PRO'
function sc_init::init
  stop
  return, 1
end
pro sc_init__define
  s = {sc_init, a: 0}
end
PRO
cat >sc_catch.pro <<'PRO'
pro sc_catch
  catch, err
  if err ne 0 then begin
    catch, /cancel
    print, format='(a)', 'caught [' + strmid(!error_state.msg, 0, 39) + '] at level ' + strtrim(scope_level(), 2)
    return
  endif
  o = obj_new('sc_init')
  print, 'not caught'
end
PRO
out=$(session "o = obj_new('sc_init') & print, 'same line'" "print, 'level', scope_level(), n_elements(o)" \
  ".continue" "sc_catch" "print, 'next'")
same "$(grep -v -e '^%' -e '^  ' <<<"$out")" \
  "level           1           0"$'\n'"caught [Stop encountered: SC_INIT::INIT       2] at level 2"$'\n'"next" \
  "stop inside a routine called from native code"
expect "stop reported where it happened" "^% Stop encountered: SC_INIT::INIT +2 " "$out"
expect "nothing left to continue" "^% Can't continue from this point\.$" "$out"
reject "stop in native call: no fault" "unknown instruction|underflow|Internal error|halted" "$out"

# .continue with nothing stopped but a main program present shows the
# program's start, after .compile and after a finished .run alike.
printf 'sc_m = 1\nprint, "sc line 2"\nend\n' >sc_main.pro
for first in ".compile sc_main" ".run sc_main"; do
  out=$(session "$first" "x = 5" ".continue")
  expect "start shown after $first" "^% Starting at: \\\$MAIN\\\$ +1 $work/sc_main.pro$" "$out"
done
finish

#!/usr/bin/env bash
# A CATCH or ON_IOERROR lasts as long as the code it resumes in: one set by a
# statement typed at the prompt ends with that statement, one set by a main
# program ends when another run of the main level starts (.RUN, a session
# reset). A later error is then reported where it happens, instead of
# resuming in code that is gone (which looped for ever, or ran on in
# whatever was compiled there since).
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat >cl_fail.pro <<'PRO'
print, 'main program'
print, n.total()
print, 'not reached'
end
PRO
cat >cl_catching.pro <<'PRO'
catch, err
if err ne 0 then begin
  catch, /cancel
  print, 'first program caught'
endif
print, 'first program done'
end
PRO
cat >cl_ioerror.pro <<'PRO'
on_ioerror, bad
print, 'first program done'
goto, done
bad: print, 'first program label'
done:
end
PRO
cat >cl_convert.pro <<'PRO'
x = fix('abc')
print, 'conversion went on'
end
PRO
cat >cl_stop.pro <<'PRO'
pro cl_stop
  stop
  x = undefined_after_stop
  print, 'not reached'
end
PRO
export KWO_PATH="$work:<KWO_DEFAULT>"
fault='unknown instruction|Internal error|underflow|first program (caught|label)|not reached'

# name | statements (separated by ";;") | a line the output must have
while IFS='|' read -r name lines want; do
  IFS=$'\x1f' read -r -a stmts <<<"${lines//;;/$'\x1f'}"
  out=$(session "${stmts[@]}" "print, 'session goes on'")
  expect "$name: reported" "$want" "$out"
  expect "$name: session goes on" "^session goes on$" "$out"
  reject "$name: no fault" "$fault" "$out"
done <<'CASES'
CATCH at the prompt, then a main program that fails|catch, err;;x = 1;;.run cl_fail.pro;;print, 'err', err|^% Object reference type required in this context: N\.$
CATCH at the prompt, a reset, then a main program that fails|catch, err;;.full_reset_session;;.run cl_fail.pro;;help, err|^% Object reference type required in this context: N\.$
CATCH at a stop, then the routine fails|cl_stop;;catch, e;;.continue|^% Variable is undefined: UNDEFINED_AFTER_STOP\.$
CATCH of a main program that ended, then another that fails|.run cl_catching.pro;;.run cl_fail.pro|^% Object reference type required in this context: N\.$
ON_IOERROR of a main program that ended, then another's conversion error|.run cl_ioerror.pro;;.run cl_convert.pro|^conversion went on$
CASES

# what the first two leave behind
out=$(session "catch, err" "x = 1" ".run cl_fail.pro" "print, 'err', err")
expect "prompt CATCH: its variable keeps 0" "^err +0$" "$out"
expect "prompt CATCH: halted in the main program" "^% Execution halted at: \\\$MAIN\\\$ +2 " "$out"
out=$(session "catch, err" ".full_reset_session" ".run cl_fail.pro" "help, err")
expect "reset: the main program ran" "^main program$" "$out"
expect "reset: the variable went with the reset" "^ERR +UNDEFINED = <Undefined>$" "$out"
out=$(session "cl_stop" "catch, e" ".continue" "print, scope_level()")
expect "stop: halted in the routine" "^% Execution halted at: CL_STOP +3 " "$out"
expect "stop: still in the routine" "^ +2$" "$out"
finish

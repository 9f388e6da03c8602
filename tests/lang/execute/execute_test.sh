#!/usr/bin/env bash
# Shell-level tests of EXECUTE at the executive: which messages its quiet
# flags let through, variables made by statements typed at the prompt, RETALL
# inside a statement string, a trailing "$", an over-long string, and the
# session going on afterwards.
. "$(dirname "$0")/../lib/testlib.sh"

# Table: arguments after the statement, whether the compile error and the
# run-time error are printed.
for row in "|yes|yes" ",0|yes|yes" ",1|no|yes" ",1,0|no|yes" ",0,1|yes|no" ",1,1|no|no"; do
  IFS='|' read -r args compile_shown run_shown <<<"$row"
  out=$(session "print, execute('a = (' $args), execute('b = undef_q_var' $args)" 'print, "after"')
  expect "[$args] values" "^ +0 +0$" "$out"
  expect "[$args] session goes on" "^after$" "$out"
  if [ "$compile_shown" = yes ]; then expect "[$args] compile error" "% Syntax error" "$out"
  else reject "[$args] compile error" "Syntax error" "$out"; fi
  if [ "$run_shown" = yes ]; then expect "[$args] run-time error" "% Variable is undefined: UNDEF_Q_VAR" "$out"
  else reject "[$args] run-time error" "UNDEF_Q_VAR" "$out"; fi
  reject "[$args] no halt" "Execution halted" "$out"
done

# A variable made by a statement string at the prompt stays at the main level.
out=$(session "ok = execute('made_here = 41')" 'made_here++' 'print, ok, made_here')
expect "variable made at the prompt" "^ +1 +42$" "$out"

# RETALL inside the string goes back to the prompt; the next command runs.
out=$(session "x = execute('retall') & print, 'not here'" "print, 'next'" "print, execute('y = 2'), y")
reject "RETALL abandons the statement" "not here" "$out"
expect "prompt after RETALL" "^next$" "$out"
expect "EXECUTE works after RETALL" "^ +1 +2$" "$out"

# An executed statement calls a routine that fails without a handler: the
# error is printed, the EXECUTE answers 0 and the caller goes on.
out=$(session "r = execute('message, \"inner trouble\"') & print, 'r=', r" "print, 'then'")
expect "message printed" "% \\\$MAIN\\\$: inner trouble|% inner trouble|inner trouble" "$out"
expect "EXECUTE answered 0" "^r= +0$" "$out"
expect "session goes on" "^then$" "$out"

# A "$" at the end of the string continues with nothing: the next command
# line is not taken into the statement.
out=$(session "r = execute('a = 1 + \$', 1)" "print, 'r=', r" "print, execute('b = 2 \$'), b")
expect "continuation ends the statement" "^r= +0$" "$out"
expect "complete statement before the dollar" "^ +1 +2$" "$out"

# A statement too long for the command buffer is refused before compiling.
out=$(session "s = string(replicate(32b, 40000)) & r = execute(s)" "print, 'alive'")
expect "too long" "String too long: Execute function\." "$out"
expect "alive" "^alive$" "$out"

finish

#!/usr/bin/env bash
# Printed messages of the console program: the prefix, the routine name,
# continuation lines, keyword forms of MESSAGE, and the arithmetic-error
# reports that !EXCEPT controls.
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_QUIET KWO_STARTUP KWO_MSG_PREFIX

# session STATEMENT...: runs the statements, one per line, and answers the output
# same OUTPUT WANT NAME: exact comparison of the whole output

# MESSAGE at the main level: prefix, $MAIN$, colon, blank and the text; the
# statement after it on the same line does not run.
out=$(session "message, 'hello' & print, 'not reached'" | grep -v 'Execution halted')
same "$out" '% $MAIN$: hello' "MESSAGE long-jumps"
out=$(session "message, 'goes on', /continue & print, 'after'")
same "$out" $'% $MAIN$: goes on\nafter' "CONTINUE returns"
out=$(session "message, 'bare', /continue, /noname")
same "$out" '% bare' "NONAME"
out=$(session "message, 'plain', /continue, /noname, /noprefix")
same "$out" 'plain' "NOPREFIX and NONAME"
out=$(session "message, ['first', 'second'], /continue")
same "$out" $'% $MAIN$: first\n          second' "second line under the text"
out=$(session "message, 'hidden', /continue, /noprint & print, !error_state.msg")
same "$out" '$MAIN$: hidden' "NOPRINT still sets the error state"
out=$(session "!quiet = 1" "message, 'note', /informational" "!quiet = 0" "message, 'note2', /informational")
same "$out" '% $MAIN$: note2' "informational messages follow !QUIET"

# A built-in routine's errors carry its name.
out=$(session "x = strmessage(-2000)" | grep -v 'Execution halted')
same "$out" '% STRMESSAGE: Message code is invalid.' "routine name of a built-in"

# Arithmetic errors: reported once after the statement, in table order, and
# never for inexact results.
out=$(session '!except = 1' 'x = 1.0 / 0.0')
same "$out" '% Program caused arithmetic error: Floating divide by 0' "floating divide"
out=$(session '!except = 1' 'x = [1.0 / 0.0, 1 / 0]')
same "$out" $'% Program caused arithmetic error: Integer divide by 0\n% Program caused arithmetic error: Floating divide by 0' \
  "two errors in table order"
out=$(session '!except = 1' 'x = 1.0 / 3.0' 'x = 0.1d * 3')
same "$out" '' "inexact results are not reported"
out=$(session '!except = 0' 'x = 1.0 / 0.0')
same "$out" '' "!EXCEPT 0 reports nothing"
out=$(session '!except = 1' 'x = 0.0 / 0.0')
same "$out" '% Program caused arithmetic error: Floating illegal operand' "invalid operation"

# A full session reset forgets user blocks: the next one starts again right
# after the core block.
out=$(session "define_msgblk, 'B1', ['A', 'B'], ['x', 'y']" "print, strmessage('B', /code)" \
  ".full_reset_session" "define_msgblk, 'B2', ['C'], ['z']" "print, strmessage('C', /code)" \
  "print, strmessage(-1052, /block)")
same "$(echo "$out" | tr -s ' ' | sed 's/^ //')" $'-1053\n-1052\nB2' "blocks after a full reset"

# The journal receives error text as comment lines, informational text not.
session "journal, '$work/j.pro'" "message, 'logged', /continue" "message, 'skipped', /informational" \
  "journal" >/dev/null
grep -q -x -- '; % $MAIN$: logged' "$work/j.pro" || fail "journal has the message: $(cat "$work/j.pro")"
grep -q -- 'skipped$' "$work/j.pro" && grep -q -- '^; .*skipped' "$work/j.pro" && fail "informational text journaled"

echo "$fails failure(s)"
finish

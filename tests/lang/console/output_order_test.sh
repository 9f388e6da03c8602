#!/usr/bin/env bash
# Terminal output is buffered: it still comes out in the order it was made,
# beside messages on the error stream, child processes and the prompt, and
# it is shown while a long statement still runs.
. "$(dirname "$0")/../lib/testlib.sh"

# Through a pipe, standard output and error into one stream.
loop="for i = 0, 2 do begin & print, i, format='(\"out\",I0)' & message, 'err' + strtrim(i, 2), /continue & endfor"
got=$(timeout 60 "$KWO" -quiet -e "$loop" 2>&1 </dev/null | grep -E -o 'out[0-9]|err[0-9]' | tr '\n' ' ')
same "$got" "out0 err0 out1 err1 out2 err2 " "output and messages in one pipe"
got=$(timeout 60 "$KWO" -quiet -e "print, 'a' & spawn, 'echo b' & print, 'c'" 2>&1 </dev/null | tr '\n' ' ')
same "$got" "a b c " "output around a child process"
got=$(printf '%s\n' "print, 'one'" "print, nosuch" "print, 'two'" | timeout 60 "$KWO" -quiet 2>&1 | grep -E -o '^one|NOSUCH|^two' | tr '\n' ' ')
same "$got" "one NOSUCH two " "output around an error"

export KWO
/usr/bin/python3 - "$(dirname "$0")" <<'PY' || fails=$((fails + 1))
import re
import sys
sys.path.insert(0, sys.argv[1])
from kwo_pty import Session, check, run


def order_on_the_terminal(kwo):
    s = Session(kwo)
    s.expect_prompt()
    start = len(s.out)
    s.command("for i = 0, 2 do begin & print, i, format='(\"out\",I0)' & message, 'err' + strtrim(i, 2), /continue & endfor",
              r"err2")
    seen = re.findall(r"out\d|err\d", s.out[start:].split("\n", 1)[1])
    check(seen == ["out0", "err0", "out1", "err1", "out2", "err2"], "order %r" % seen)
    s.close()


def shown_while_a_statement_runs(kwo):
    s = Session(kwo)
    s.expect_prompt()
    start = len(s.out)
    # Nothing flushes inside the loop: the text must come out on its own.
    s.send("print, 'sta' + 'rted' & for i = 0LL, 10LL^13 do x = i\r")
    s.expect(r"started\r\n", since=start)
    s.send("\x03")
    s.expect(r"Interrupted at", since=start)
    s.sync()
    s.close()


run([order_on_the_terminal, shown_while_a_statement_runs])
PY
finish

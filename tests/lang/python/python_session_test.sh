#!/usr/bin/env bash
# The Python bridge seen from a session: kwopython.output writes into the
# session's output without the message prefix, the value of an expression
# statement goes to Python's display hook, a Python exception stops the
# statement with its text and the session goes on, and Ctrl+C stays the
# interpreter's after Python has started.
. "$(dirname "$0")/../lib/testlib.sh"

out=$(session "python_init, '', ''" \
  "r = python_run('import kwopython; kwopython.output(\"from python\")')" \
  "r = python_run('kwopython.output()')" \
  "m = python_import('no_such_mod_xyz') & print, 'not reached'" \
  "print, 'still here'" \
  "r = python_run('import sys; 6 * 7; sys.stdout.flush()')" \
  "exit")
expect "output from Python" '^from python$' "$out"
expect "exception text" "^% PYTHON_IMPORT: Exception: No module named 'no_such_mod_xyz'\.$" "$out"
reject "statement stopped" 'not reached' "$out"
expect "session goes on" '^still here$' "$out"
expect "display hook" '^42$' "$out"
reject "output without arguments writes nothing" '^% ' "$(grep -v -e PYTHON_IMPORT -e 'Execution halted' -e 'Loaded DLM' <<<"$out")"

# A failed start stays failed: every later routine says so.
out=$(session "python_init, '', '$work/no_such_python_home'" "python_init, '', ''" "r = python_run('1')" \
  "print, 'alive'" "exit")
expect "start failed" '^% PYTHON_INIT: Py_InitializeFromConfig failed: ' "$out"
expect "second start" '^% PYTHON_INIT: Initialization failed, check your configuration\.$' "$out"
expect "other routines" '^% PYTHON_RUN: Initialization failed, check your configuration\.$' "$out"
expect "session goes on after the failed start" '^alive$' "$out"

# More than eight dimensions: an informational message (not when quiet).
out=$(session "r = python_run('import numpy as np; n = np.zeros((1,) * 9)')" "v = python_getattr(-1, 'n')" \
  "help, v" "!quiet = 1" "v = python_getattr(-1, 'n')" "exit")
expect "nine dimensions" '^% PYTHON_GETATTR: Number of dimensions exceeds KWO maximum. Converting to' "$out"
expect "a vector" '^V +DOUBLE += Array\[1\]$' "$out"
[ "$(grep -c 'Number of dimensions' <<<"$out")" = 1 ] || fail "quiet: no message"

# The extension module imported into a console session has no session
# server to attach to: a clear error, and the session goes on.
modules=$(dirname "$(readlink -f "$KWO")")/bin.x86_64
tag=$(ls "$modules" | sed -n 's/^pythonkwo\([0-9]*\)\.so$/\1/p')
out=$(PYTHONPATH="$modules" session "python_init, '', ''" \
  "r = python_run('import pythonkwo$tag as k; k.initialize()')" "print, 'alive'" "exit")
expect "no second interpreter" "PYTHON_RUN: Exception: KWO is running in this process without a session" "$out"
expect "session goes on after the refusal" '^alive$' "$out"

# Python driving a session: a heap id that does not fit 32 bits is refused,
# not cut down to the id of another object; a call that fails after a
# Python object was wrapped for it raises its error (the wrapper is freed
# without the error pending); a keyword the built-in called does not take is
# refused naming that built-in, not the bridge's routine running meanwhile.
py=/usr/bin/python3; [ -x "$py" ] || py=python3
cat >"$work/hvid.py" <<EOF
import pythonkwo$tag as k
k.initialize()
k.execute("c = obj_new('KWO_CONTAINER')")
c = k.getVariable("c").hvid
for h in (c + 2**32, -1, 2**64):
    try:
        print("called", k.callMethod("count", (h,)))
    except Exception as e:
        print("refused", e)
print("direct", k.callMethod("count", (c,)))
import numpy as np
try:
    k.callFunction("n_elements", (2**70, np.float16(1)))
except Exception as e:
    print("refused", e)
try:
    k.callFunction("findgen", (3,), {"bogus_kw": 1})
except Exception as e:
    print("refused", e)
k.cleanup()
EOF
# (A sanitizer build's runtime must come first in a Python process.)
san=$(ldd "$modules/pythonkwo$tag.so" 2>/dev/null | awk '/libasan/ {a = $3} /libubsan/ {u = $3} END {print a, u}')
out=$(cd "$work" && PYTHONPATH="$modules" LD_PRELOAD="${san# }" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  timeout 60 "$py" "$work/hvid.py" 2>&1)
[ "$(grep -c '^refused HVID must be a scalar integer\.$' <<<"$out")" = 3 ] || fail "wide heap ids refused: $out"
expect "the object's own id" '^direct 0$' "$out"
expect "a wrapped argument freed after a failed one" '^refused Unable to convert Python type: float16$' "$out"
expect "a bad keyword names the built-in called" '^refused Keyword BOGUS_KW not allowed in call to: FINDGEN$' "$out"

# Ctrl+C still stops a running statement after Python started.
interrupt_session "$work/int.out" "python_init, '', ''" \
  "print, 'running' & for i = 0L, 2000000000 do begin & endfor" "print, 'after'" "exit"
expect "interrupted" '^after$' "$(cat "$work/int.out")"
finish

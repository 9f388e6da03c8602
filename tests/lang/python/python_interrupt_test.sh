#!/usr/bin/env bash
# Ctrl-C (SIGINT) while Python code the language called runs (a statement,
# a wait in one, a method, an attribute that computes, an import that
# computes): the Python code is stopped, the routine ends with "Interrupt
# encountered.", nothing is assigned, and the session and Python go on. Each
# Python loop or wait runs (all but) forever unless it is stopped; the
# session's time limit is a hang guard.
. "$(dirname "$0")/../lib/testlib.sh"
mkdir -p "$work/py"
cat >"$work/py/spin_import_mod.py" <<'PY'
while True:
    pass
PY
setup="r = python_run('import sys; sys.path.insert(0, \"$work/py\")') & r = python_run('class Spin:' + string(10b) + ' def spin(self, *a):' + string(10b) + '  while True: pass' + string(10b) + ' @property' + string(10b) + ' def prop(self):' + string(10b) + '  while True: pass' + string(10b)) & r = python_run('s = Spin()') & s = python_getattr(-1, 's')"
for call in "v = python_run('exec(\"while True: pass\")')" \
  "v = python_run('import time; time.sleep(1000)')" \
  "v = python_callmethod(s, 'spin', 0, 1, findgen(10))" \
  "v = python_getattr(s, 'prop')" \
  "v = python_import('spin_import_mod')"; do
  interrupt_once "$work/out" "python_init, '', ''" "$setup" "print, 'running' & $call & print, 'ran on'" -- \
    "print, 'after', n_elements(v)" "print, python_callmethod(-1, 'len', 0, 1, 'abc')"
  out=$(cat "$work/out")
  expect "$call: stopped" '^% Interrupt encountered\.$' "$out"
  reject "$call: the statement did not go on" '^ran on$' "$out"
  expect "$call: nothing assigned" '^after +0$' "$out"
  expect "$call: Python goes on" '^ +3$' "$out"
done
finish

#!/usr/bin/env bash
# KWO_KWOBRIDGE with DEBUG: the worker's output is echoed on this process's
# standard output; without it the output is dropped.
. "$(dirname "$0")/../lib/testlib.sh"
got=$(session "o = obj_new('KWO_KWOBRIDGE', /DEBUG)" "o->execute, \"print, 'from the worker'\"" "obj_destroy, o" \
  "o = obj_new('KWO_KWOBRIDGE')" "o->execute, \"print, 'not shown'\"" "obj_destroy, o" "print, 'done'")
expect "DEBUG echoes the worker's output" "^from the worker$" "$got"
expect "the session goes on" "^done$" "$got"
case "$got" in *"not shown"*) fail "output of a worker without DEBUG was shown" ;; esac
finish

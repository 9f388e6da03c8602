#!/usr/bin/env bash
# LMGR: there is no licensing, so every query answers 0, except the RUNTIME
# query (any abbreviation, with a true value) in a session started with -rt,
# which answers 1. Arguments and any keywords are accepted.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
queries="lmgr(/runtime), lmgr(/run), lmgr(runtime=0), lmgr(), lmgr(/vm, /demo), lmgr('feature', version='1.0')"
out=$(session "print, 'answers', $queries" "print, 'type', size(lmgr(), /type)")
expect "an interactive session answers 0" '^answers( +0){6}$' "$out"
expect "a LONG" '^type +3$' "$out"
reject "no message" '^%' "$out"
# A runtime session runs the procedure KWORTMAIN with the save-file name; its
# routine file is found under the name as given.
printf "pro kwortmain, file\n  print, 'answers', $queries\n  print, 'file ', file\nend\n" >kwortmain
out=$(timeout 60 "$KWO" -quiet -rt 2>&1)
expect "the runtime program ran" '^file runtime\.sav$' "$out"
expect "a runtime session answers 1 to RUNTIME" '^answers +1 +1( +0){4}$' "$out"
out=$(timeout 60 "$KWO" -quiet -rt=app.sav 2>&1)
expect "the same with a named save file" '^answers +1 +1( +0){4}$' "$out"
expect "named save file passed" '^file app\.sav$' "$out"
finish

#!/usr/bin/env bash
# Calls made again after the routines behind them changed: a method compiled
# anew (also reached through a subclass), and a class defined again with
# other methods after a session reset.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
printf 'pro rq_a__define\n  s = {rq_a, v:0}\nend\n' >rq_a__define.pro
printf 'pro rq_b__define\n  s = {rq_b, inherits rq_a}\nend\n' >rq_b__define.pro
printf 'function rq_a::get\n  return, 1\nend\n' >rq_a__get.pro
printf 'function rq_a::get\n  return, 2\nend\n' >get2.pro
printf 'pro rq_a__define\n  s = {rq_a, w:0}\nend\nfunction rq_a::get\n  return, 4\nend\n' >again.pro
out=$(session "o = obj_new('rq_a') & p = obj_new('rq_b')" \
  "for i = 0, 2 do r = o->get() & print, 'first', r" \
  ".compile get2" "for i = 0, 2 do r = o->get() & print, 'recompiled', r" \
  "for i = 0, 2 do r = p->get() & print, 'inherited', r" \
  ".reset_session" ".compile again" "o = obj_new('rq_a')" \
  "for i = 0, 2 do r = o->get() & print, 'after reset', r")
expect "first" "^first +1$" "$out"
expect "recompiled method" "^recompiled +2$" "$out"
reject "old code after recompiling" "^recompiled +1$" "$out"
expect "inherited" "^inherited +2$" "$out"
expect "class defined again" "^after reset +4$" "$out"
reject "no error" "^% " "$(grep -v 'Compiled module' <<<"$out")"
finish

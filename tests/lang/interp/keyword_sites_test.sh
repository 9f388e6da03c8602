#!/usr/bin/env bash
# Calls with keywords made again and again from one place: in parameter
# order and out of it, by reference, after the routine called is compiled
# anew with its keywords in other places or without one of them, from a
# routine compiled anew itself, and from statements typed at the prompt
# (whose code buffer the next statement reuses).
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
# ks_kw v1, v2 (keywords in another order, one more before them) and v3 (no FLAG).
printf '%s\n' 'pro ks_kw, a, key=key, flag=flag, out=out' \
  '  out = 1000L * a + 10 * (n_elements(key) ? key : 0) + (n_elements(flag) ? flag : 0)' \
  '  key = -1' 'end' >ks_kw.pro
printf '%s\n' 'pro ks_kw, a, extra=extra, out=out, flag=flag, key=key' \
  '  out = 2000L * a + 10 * (n_elements(key) ? key : 0) + (n_elements(flag) ? flag : 0)' 'end' >v2.pro
printf '%s\n' 'pro ks_kw, a, key=key, out=out' '  out = 3000L * a + (n_elements(key) ? key : 0)' 'end' >v3.pro
# The caller: the same sites run many times.
printf '%s\n' 'pro ks_caller, tag' \
  '  s = 0L & t = 0L' \
  '  for i = 1L, 50L do begin' \
  '    ks_kw, i, KEY=2, FLAG=3, OUT=o & s = s + o' \
  '    ks_kw, i, FL=5, OUT=o, KE=4 & t = t + o' \
  '  endfor' \
  '  k = 7 & ks_kw, 1, KEY=k, OUT=o' \
  '  print, tag, s, t, k, o' 'end' >ks_caller.pro
printf '%s\n' 'pro ks_caller, tag' \
  '  s = 0L' \
  '  for i = 1L, 50L do begin' \
  '    ks_kw, i, FLAG=1, KEY=1, OUT=o & s = s + o' \
  '  endfor' \
  '  print, tag, s' 'end' >caller2.pro
out=$(session "ks_caller, 'first'" "ks_caller, 'again'" \
  ".compile v2" "ks_caller, 'v2'" \
  ".compile caller2" "ks_caller, 'caller2'" \
  ".compile v3" "ks_caller, 'v3'" "retall" \
  "ks_kw, 2, KEY=3, OUT=o & print, 'prompt1', o" \
  "ks_kw, 2, KEY=3, OUT=o & print, 'prompt2', o" \
  "ks_kw, 2, OUT=o, KEY=4 & print, 'prompt3', o" \
  "ks_kw, 2, KE=5, OUT=o & print, 'prompt4', o" \
  "ks_kw, 2, FLAG=1, OUT=o")
# v1: sum over i of 1000 i + 23 = 1275000 + 1150; 1000 i + 45: 1275000 + 2250; KEY=k set to -1, then 1000 + 70.
expect "keywords in order" "^first +1276150 +1277250 +-1 +1070$" "$out"
expect "the same sites again" "^again +1276150 +1277250 +-1 +1070$" "$out"
expect "callee compiled anew" "^v2 +2551150 +2552250 +7 +2070$" "$out"
expect "caller compiled anew" "^caller2 +2550550$" "$out"
expect "keyword no longer there" "^% Keyword FLAG not allowed in call to: KS_KW" "$out"
expect "prompt statement" "^prompt1 +6003$" "$out"
expect "prompt statement again" "^prompt2 +6003$" "$out"
expect "prompt statement, other order" "^prompt3 +6004$" "$out"
expect "prompt statement, abbreviation" "^prompt4 +6005$" "$out"
expect "prompt statement, keyword no longer there" "Keyword FLAG not allowed in call to: KS_KW" \
  "$(tail -n 3 <<<"$out")"
finish

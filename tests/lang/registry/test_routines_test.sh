#!/usr/bin/env bash
# The test procedures exist only after HELP, /ENABLE_TEST_SYSRTNS,
# /UNDOCUMENTED registered them (IOBUF_RESET among them), and ROUTINE_NAMES is
# registered as obsolete: with !WARN.OBS_ROUTINES set its use is reported.
. "$(dirname "$0")/../lib/testlib.sh"
names="['IOBUF_RESET','RBTREE_ENSURE_FULL','STREGEX_RESET_CACHE','WATCHDOG','KWTEST0']"
out=$(session "p = routine_info(/system) & print, 'before', total(p eq 'IOBUF_RESET' or p eq 'STREGEX_RESET_CACHE'), total(p eq 'WATCHDOG')" \
  "r = execute('iobuf_reset') & print, 'runs before', r" \
  "help, /enable_test_sysrtns, /undocumented" \
  "p = routine_info(/system) & for i = 0, 4 do print, 'after ', ($names)[i], total(p eq ($names)[i])" \
  "print, strlen(string(replicate(65b, 100000)) + string(7))" \
  "iobuf_reset & print, strtrim(3.5, 2), ' after the reset'" \
  "x = routine_names(/level) & print, 'level', x" \
  "!warn.obs_routines = 1" \
  "x = routine_names(/level)")
expect "no test procedure before HELP" '^before +0\.0+ +0\.0+$' "$out"
expect "IOBUF_RESET unknown before HELP" '^runs before +0$' "$out"
for n in IOBUF_RESET RBTREE_ENSURE_FULL STREGEX_RESET_CACHE WATCHDOG KWTEST0; do
  expect "$n registered by HELP" "^after $n +1\.0+$" "$out"
done
expect "a record longer than the I/O buffer" '^ +100008$' "$out"
expect "transfers work after IOBUF_RESET" '^3\.50+ after the reset$' "$out"
expect "ROUTINE_NAMES answers" '^level +1$' "$out"
expect "ROUTINE_NAMES reported as obsolete" '^% Obsolete routine\..*' "$out"
expect "the warning names it" 'ROUTINE_NAMES$' "$out"
[ "$(grep -c 'Obsolete routine' <<<"$out")" -eq 1 ] || fail "one obsolete warning: $out"
finish

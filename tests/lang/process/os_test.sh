#!/usr/bin/env bash
# Console-level operating-system routines: WATCHDOG ends the process with
# status 1 after announcing it once (a second call starts nothing), and
# GET_KBRD without a terminal reads nothing from standard input, which may
# carry the statements themselves.
set -u
KWO=${KWO:?set KWO to the console program}
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

out=$(printf '%s\n' 'help, /enable_test_sysrtns, /undocumented' 'watchdog, 1' 'watchdog, 1' 'watchdog, 0' \
  "print, 'armed'" 'wait, 30' "print, 'not reached'" exit | timeout 25 "$KWO" -quiet 2>&1)
rc=$?
[ $rc -eq 1 ] || fail "watchdog exit status $rc"
[ "$(grep -c 'KWO will terminate in 1 seconds if normal exit does not occur.' <<<"$out")" -eq 1 ] ||
  fail "watchdog announcement: $out"
grep -q '^armed$' <<<"$out" || fail "session did not go on after WATCHDOG: $out"
grep -q 'not reached' <<<"$out" && fail "WAIT was not cut short: $out"

out=$(printf '%s\n' 'k = get_kbrd(1)' "print, '[' + k + ']'" 'k = get_kbrd(0, /key_name)' \
  "print, '[' + k + ']'" exit | "$KWO" -quiet 2>&1)
[ "$out" == $'[]\n[]' ] || fail "GET_KBRD without a terminal: $out"

[ $fails -eq 0 ] && echo "os console tests passed"
exit $((fails > 0))

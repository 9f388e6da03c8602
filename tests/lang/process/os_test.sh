#!/usr/bin/env bash
# Console-level operating-system routines: WATCHDOG ends the process with
# status 1 after announcing it once (a second call starts nothing), and
# GET_KBRD without a terminal reads nothing from standard input, which may
# carry the statements themselves. A session started with standard input
# closed reads it as empty and ends (it read its own wake-up pipe, which
# took descriptor 0, and never ended); a file it opens never stands in for
# a closed standard output.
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

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf "print, 'from the batch file'\n" >"$tmp/batch.pro"
for row in "no statement||0" "-e|print, 6*7|0 42" "batch file|$tmp/batch.pro|0 from the batch file"; do
  IFS='|' read -r name arg want <<<"$row"
  case $name in
    -e) out=$(cd "$tmp" && timeout 30 "$KWO" -quiet -e "$arg" 2>&1 <&-) ;;
    batch*) out=$(cd "$tmp" && timeout 30 "$KWO" -quiet "$arg" 2>&1 <&-) ;;
    *) out=$(cd "$tmp" && timeout 30 "$KWO" -quiet 2>&1 <&-) ;;
  esac
  rc=$?
  got=$(echo $rc $out)
  [ "$got" == "$want" ] || fail "standard input closed, $name: [$got] instead of [$want]"
done
(cd "$tmp" && timeout 30 "$KWO" -quiet -e "openw, u, 'user.txt', /get_lun & print, 'console' & printf, u, 'data' & free_lun, u" >&- 2>&-)
rc=$?
[ $rc -eq 0 ] || fail "standard output closed: status $rc"
[ "$(cat "$tmp/user.txt" 2>&1)" == "data" ] || fail "standard output closed: the user's file holds [$(cat "$tmp/user.txt")]"

[ $fails -eq 0 ] && echo "os console tests passed"
exit $((fails > 0))

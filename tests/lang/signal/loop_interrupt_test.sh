#!/usr/bin/env bash
# Ctrl-C (SIGINT) stops loops whose body holds no statement, at the main
# level and inside a routine; the prompt then takes the next statement and a
# routine stopped that way resumes with .continue. Each loop prints a marker
# just before it starts; the signal is sent after the marker shows, and sent
# again until the stop shows (a signal that lands while a line is still being
# read is dropped, as an interrupt between statements is).
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat >li_wait.pro <<'PRO'
pro li_wait
  done = 0
  n = 0L
  print, 'running 6'
  while ~done do begin
  endwhile
  for i = 0L, 2 do n++
  print, 'finished', n
end
PRO
export KWO_PATH="$work:<KWO_DEFAULT>"
loops=("while 1 do begin & endwhile"
  "for i = 0LL, 10LL^15 do begin & endfor"
  "while ~file_test('$work/never_made') do begin & endwhile"
  "repeat begin & endrep until 0"
  "foreach e, lindgen(100000) do foreach k, lindgen(100000) do begin & endforeach"
  "li_wait")

mkfifo in
"$KWO" -quiet <in >out 2>&1 &
pid=$!
( sleep $((120 * KWO_TEST_TIME_SCALE)); kill -KILL "$pid" 2>/dev/null ) &
watchdog=$!
exec 3>in
# wait_for COUNT PATTERN [SIGNAL]: until COUNT lines of out match PATTERN,
# sending SIGNAL every half second when given; bounded.
wait_for() {
  local n=0
  until [ "$(grep -c -- "$2" out)" -ge "$1" ]; do
    kill -0 "$pid" 2>/dev/null || return 1
    [ -n "${3:-}" ] && [ $((n % 10)) -eq 0 ] && kill "-$3" "$pid"
    sleep 0.05
    n=$((n + 1))
    [ $n -gt $((1200 * KWO_TEST_TIME_SCALE)) ] && return 1
  done
  return 0
}
k=0
for loop in "${loops[@]}"; do
  k=$((k + 1))
  if [ "$loop" = li_wait ]; then printf '%s\n' "$loop" >&3; else printf '%s\n' "print, 'running $k' & $loop" >&3; fi
  wait_for 1 "^running $k\$" || fail "loop $k never started"
  wait_for "$k" '^% Interrupted at:' INT || fail "loop $k not interrupted"
done
printf '%s\n' "done = 1" ".continue" "print, 'next'" "exit" >&3
exec 3>&-
wait "$pid"
kill "$watchdog" 2>/dev/null
out=$(cat out)

same "$(grep -c '^% Interrupted at:' <<<"$out")" "${#loops[@]}" "every loop interrupted once"
expect "routine interrupted at its loop" "^% Interrupted at: LI_WAIT +[56] .*li_wait\\.pro$" "$out"
expect "routine resumes after the loop" "^finished +3$" "$out"
expect "next statement runs" "^next$" "$out"
finish

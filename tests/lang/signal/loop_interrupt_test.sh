#!/usr/bin/env bash
# Ctrl-C (SIGINT) stops loops whose body holds no statement, at the main
# level and inside a routine; the prompt then takes the next statement and a
# routine stopped that way resumes with .continue.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat >li_wait.pro <<'PRO'
pro li_wait
  done = 0
  n = 0L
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
( sleep 90; kill -KILL "$pid" 2>/dev/null ) &
watchdog=$!
exec 3>in
for loop in "${loops[@]}"; do
  printf '%s\n' "$loop" >&3
  sleep 1.5
  kill -INT "$pid"
  sleep 0.3
done
printf '%s\n' "done = 1" ".continue" "print, 'next'" "exit" >&3
exec 3>&-
wait "$pid"
kill "$watchdog" 2>/dev/null
out=$(cat out)

same "$(grep -c '^% Interrupted at:' <<<"$out")" "${#loops[@]}" "every loop interrupted"
expect "routine interrupted at its loop" "^% Interrupted at: LI_WAIT +4 .*li_wait\\.pro$" "$out"
expect "routine resumes after the loop" "^finished +3$" "$out"
expect "next statement runs" "^next$" "$out"
finish

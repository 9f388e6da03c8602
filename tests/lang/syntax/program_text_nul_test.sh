#!/usr/bin/env bash
# A NUL byte in program text once cut the line there without a word (piped
# "print, 1<NUL> & print, 2" printed 1 and the session ended with 0; a NUL
# inside a string literal left the string cut short). Through every way a
# line reaches the compiler (piped lines, continuation lines, batch files,
# routine files, main program files), the line is refused with one message
# that names the byte, and the file and line it came from; nothing of it
# runs, it counts as a failed statement, and the session goes on.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
export KWO_PATH="$work:<KWO_DEFAULT>"
nul='^% Program text contains a NUL byte \(at byte [0-9]+ of the line\)\.$'

# Files holding a NUL byte (printf formats).
printf 'print, 1\nx = 2\0 & y = 1\nprint, 9\n' >nul_batch.pro
printf 'y = [1, $\n 2\0, 3]\nprint, 8\n' >nul_cont.pro
printf 'function nulf\n  return, 1\0 + 2\nend\n' >nulf.pro
printf 'pro nulp\n  print, 1\nend\nprint, 2\0\nnulp\nend\n' >nul_main.pro

# name | standard input (printf format) | the byte | where | a line of what ran after it | what must not appear
while IFS='|' read -r name input byte where after never; do
  out=$(printf "$input" | timeout 60 "$KWO" -quiet 2>&1)
  status=$?
  expect "$name: the message" "${nul/\[0-9\]+/$byte}" "$out"
  same "$(grep -c 'NUL byte' <<<"$out")" 1 "$name: one message"
  [ -n "$where" ] && expect "$name: where" "^  At: $work/$where$" "$out"
  expect "$name: the session goes on" "$after" "$out"
  [ -n "$never" ] && reject "$name: nothing of the line ran" "$never" "$out"
  same "$status" 1 "$name: a failed statement"
done <<'EOT'
piped line|print, 1\0 & print, 2\nprint, 3\n|9||^ +3$|^ +[12]$
a NUL in a string literal|s='ab\0cd' & print, strlen(s)\nprint, n_elements(s)\n|6||^ +0$|^ +[24]$
piped continuation line|x = [1, $\n 2\0, 3]\nprint, n_elements(x)\n|3||^ +0$|^ +3$
batch file|@nul_batch\nprint, n_elements(x), n_elements(y)\n|6|nul_batch.pro, Line 2|^ +9$|^ +1 +1$
batch file continuation line|@nul_cont\nprint, n_elements(y)\n|3|nul_cont.pro, Line 2|^ +8$|^ +3$
routine file|print, nulf()\nprint, 7\n|12|nulf.pro, Line 2|^ +7$|^ +3$
main program file|.run nul_main\nprint, 7\n|9|nul_main.pro, Line 4|^ +7$|^ +2$
EOT

# A routine file's line is a compile error of its routine: the routine is
# not defined.
out=$(printf 'print, nulf()\n' | timeout 60 "$KWO" -quiet 2>&1)
expect "routine not compiled" "^% 1 Compilation error\(s\) in module NULF\.$" "$out"
expect "routine not defined" "Attempt to call undefined function: 'NULF'" "$out"
finish

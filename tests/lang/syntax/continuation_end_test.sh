#!/usr/bin/env bash
# A statement continued with "$" on the last line of its input. Piped, its
# error once showed "& END" (a line the user never wrote) with the caret
# under it; on the last line of a batch file it read on from the input
# below the file (the next line typed became part of it). The error now
# shows the line as written, with the caret at the "$", and names the file
# and line. Every attempt to compile a statement (the implied PRINT too)
# reads its continuation lines once: a failed first attempt once made the
# next attempt take the line after them as well.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
printf 'print, 3\nx = 1 + $\n' >sum_end.pro
printf 'y = [1, $\n' >list_end.pro
printf '@list_end\n' >outer.pro

# name | standard input (printf format) | the error's line | where (empty when piped) | a line that must follow
while IFS='|' read -r name input line where after; do
  out=$(printf "$input" | timeout 60 "$KWO" -quiet 2>&1)
  status=$?
  caret="${line%%\$*}"
  same "$(grep -A2 -F -x -- "$line" <<<"$out")" "$line"$'\n'"${caret//?/ }^"$'\n'"% Syntax error." "$name: the line, the caret at \$, the error"
  reject "$name: no line of its own" '& END' "$out"
  if [ -n "$where" ]; then
    expect "$name: where" "^  At: $work/$where$" "$out"
  else
    reject "$name: no file" '^  At: ' "$out"
  fi
  [ -n "$after" ] && expect "$name: the input below goes on" "$after" "$out"
  same "$status" 1 "$name: a failed statement"
done <<'EOT'
piped|x = 1 + $\n|x = 1 + $||
piped after a first line|y = 2\nz = [y, $\n|z = [y, $||
batch file|@sum_end\nprint, 5\n|x = 1 + $|sum_end.pro, Line 2|^ +5$
batch file in a batch file|@outer\nprint, 5\n|y = [1, $|list_end.pro, Line 1|^ +5$
EOT

# Continuation lines are read once: the line after a statement that does
# not compile is a statement of its own, also when the implied PRINT was
# tried.
out=$(printf 'x = 1 + $\n  2 + \nprint, 4\n' | timeout 60 "$KWO" -quiet 2>&1)
expect "a failed statement's continuation" '^% Syntax error\.$' "$out"
expect "the next line runs" '^ +4$' "$out"
out=$(printf 'x = 3\nx + $\n 4\nprint, [1, $\n 2] + $\n 1\nprint, 5 $\n' | timeout 60 "$KWO" -quiet 2>&1)
same "$out" "       7"$'\n'"       2       3"$'\n'"       5" "continued statements that compile"
finish

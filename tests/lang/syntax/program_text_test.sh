#!/usr/bin/env bash
# Bytes of program text that are not ASCII, and template strings that never
# close, through every way a statement reaches the compiler: the prompt, -e,
# a routine file, a main program file, a batch file and EXECUTE. Each gives
# its compile error (never a hang or a runaway compilation), and the session
# goes on. Inside string literals any byte is text.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
export KWO_PATH="$work"
# a runaway compilation fails fast (the address sanitizer needs the limit off)
ldd "$KWO" 2>/dev/null | grep -q libasan || ulimit -v 4000000

utf=$'v\xe0\xa4\x95'          # v followed by one three-byte UTF-8 character
e_acute=$'\xc3\xa9'
illegal='^% Illegal character in program text\.$'
backtick='^% Missing backtick in template literal string\.$'

# Routine files: the literal runs on to the end of the file, then one report.
printf 'pro bt_rtn\nx = `abc\nend\n' >bt_rtn.pro
printf 'pro u8_rtn\n%s = 1\nend\n' "$utf" >u8_rtn.pro
printf 'x = `abc\nend\n' >bt_main.pro
printf 'y = 3 & %s = 1\nend\n' "$utf" >u8_main.pro
printf 'x = `abc\n' >bt_batch.pro
printf '%s = 1\n' "$utf" >u8_batch.pro
# a template string may span lines in a file and still closes normally
printf 'pro ml_rtn\nx = `ab\ncd`\nprint, strlen(x), fix(byte(strmid(x, 2, 1))) & print, strmid(x, 0, 2) + strmid(x, 3, 2)\nend\n' >ml_rtn.pro

# path | statement | expected message
while IFS='|' read -r path stmt want; do
  out=$(session "$stmt" 'print, "after"')
  expect "$path: message" "$want" "$out"
  expect "$path: session goes on" "^after$" "$out"
  reject "$path: runaway" "code area full|0 Compilation error" "$out"
done <<EOT
prompt template|x = \`abc|$backtick
prompt non-ASCII|$utf = 1|$illegal
routine file template|bt_rtn|$backtick
routine file .compile|.compile bt_rtn|$backtick
routine file non-ASCII|u8_rtn|$illegal
main file template|.run bt_main|$backtick
main file non-ASCII|.run u8_main|$illegal
batch file template|@bt_batch|$backtick
batch file non-ASCII|@u8_batch|$illegal
EXECUTE template|r = execute('x = \`abc') & print, r|$backtick
EXECUTE non-ASCII|r = execute('$utf = 1') & print, r|$illegal
EOT

# the routine with the unclosed literal is not defined; nothing of it runs
out=$(session 'bt_rtn' 'print, "after"')
expect "routine not defined" "Attempt to call undefined procedure: 'BT_RTN'" "$out"

# EXECUTE answers 0 for both
out=$(session "print, execute('x = \`abc'), execute('$utf = 1')")
expect "EXECUTE fails" "^ +0 +0$" "$out"

# -e: the error and no hang
for stmt in 'x = `abc' "$utf = 1"; do
  out=$(timeout 60 "$KWO" -quiet -e "$stmt" 2>&1)
  expect "-e [$stmt]" "$backtick|$illegal" "$out"
done

# One report for one multi-byte character; the next statement still runs.
out=$(session "$utf = 1 & print, 'same line'")
same "$(grep -c 'Illegal character' <<<"$out")" 1 "one report per character"

# Inside string literals and comments any byte is text.
out=$(session "print, '$e_acute', \"$e_acute\", \`$e_acute\` ; $e_acute" 'ml_rtn')
expect "bytes in literals" "^${e_acute}${e_acute}${e_acute}$" "$out"
reject "bytes in literals" "Illegal character" "$out"
expect "multi-line template in a file" "^ +5 +10$" "$out"
expect "multi-line template in a file" "^abcd$" "$out"

finish

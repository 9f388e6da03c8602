#!/usr/bin/env bash
# An error inside a nested collection subscript (the inner collection's own
# bracket method fails) is printed once: the nested access raises it again in
# its own name, and the first raise is not printed. Read and store forms, of
# a list and a hash, at the prompt and inside a procedure; CATCH and quiet
# EXECUTE still get the message and print nothing.
. "$(dirname "$0")/../lib/testlib.sh"

setup="l = list(list(1, 2, 3)) & h = hash('a', list(1, 2), 'b', hash('k', 1))"
mkdir -p "$work/src"
n=0
# statement | text of its message
while IFS='|' read -r stmt text; do
  n=$((n + 1))
  cat > "$work/src/nest_err$n.pro" <<PRO
pro nest_err$n
  $setup
  $stmt
end
PRO
  cat > "$work/src/nest_catch$n.pro" <<PRO
pro nest_catch$n
  $setup
  catch, e
  if e ne 0 then begin
    catch, /cancel
    print, 'caught: ' + !error_state.msg
    return
  endif
  $stmt
end
PRO
  quoted=${stmt//\'/\'\'}
  out=$(cd "$work/src" && printf '%s\n' "$setup" "$stmt" "print, 'usable'" "nest_err$n" "retall" \
    "nest_catch$n" "r = execute('$quoted', 1, 1) & print, 'execute ' + strtrim(r, 2) + ' ' + !error_state.msg" |
    KWO_PATH="$work/src:<KWO_DEFAULT>" timeout 60 "$KWO" -quiet 2>&1)
  # Printed at the prompt and in the procedure; kept by CATCH and EXECUTE.
  same "$(grep -c -- "^% .*$text" <<<"$out")" "2" "[$stmt] printed once at the prompt and once in the procedure"
  expect "[$stmt] session usable" "^usable" "$out"
  expect "[$stmt] halted in the procedure" "Execution halted at: NEST_ERR$n" "$out"
  expect "[$stmt] caught" "^caught: .*$text" "$out"
  expect "[$stmt] execute failed" "^execute +0 .*$text" "$out"
done <<'CASES'
x = l[0, 7]|index 7 is
l[0, 5] = 9|index 5 is
x = h['a', 20]|index 20 is
h['a', 9] = 1|index 9 is
x = h['b', 'nokey']|nokey
CASES
finish

#!/usr/bin/env bash
# Breakpoints in a running session (statements piped on standard input): a
# breakpoint stops a routine at its line and .continue resumes it; AFTER
# and ONCE decide which visits stop; recompiling a file that lost
# the line removes the breakpoint; PROFILER,/REPORT,FILENAME= writes the file.
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT
export KWO_PATH="$work"
cd "$work"

count() { grep -E -c -- "$1" <<<"$2"; }

cat >"$work/bp_loop.pro" <<'EOF'
pro bp_loop, n
  total = 0
  for i = 1, n do begin
    total = total + i

    total = total * 1
  endfor
  print, 'done', total
end
EOF
f="$work/bp_loop.pro"

# ---- a breakpoint placed before the file is compiled stops at its line;
# the variables of the stopped routine are visible; .continue resumes
out=$(session "breakpoint, '$f', 4" "bp_loop, 3" "print, 'at', i, total" ".continue" \
  "print, 'at', i, total" "breakpoint, '$f', 4, /clear" ".continue")
expect "stop message" "% Breakpoint at: BP_LOOP +4 $f" "$out"
expect "first stop sees the first pass" "^at +1 +0$" "$out"
expect "second stop sees the second pass" "^at +2 +1$" "$out"
expect "cleared breakpoint lets the routine finish" "^done +6$" "$out"
[ "$(count 'Breakpoint at:' "$out")" = 2 ] || fail "two stops expected:"$'\n'"$out"

# ---- a blank line resolves to the statement before it; AFTER=2 stops on
# every second visit; ONCE stops once and disappears
out=$(session "breakpoint, '$f', 5, after=2" "breakpoint, '$f', 8, /once" "bp_loop, 5" \
  "print, 'at', i" ".continue" "print, 'at', i" ".continue" "print, 'end', i" ".continue" \
  "help, /breakpoints")
expect "AFTER=2, first stop on the second pass" "^at +2$" "$out"
expect "AFTER=2, second stop on the fourth pass" "^at +4$" "$out"
expect "ONCE stop after the loop" "^end +6$" "$out"
expect "routine finished" "^done +15$" "$out"
expect "ONCE entry gone, AFTER entry moved to line 4" "^0 +4  Pro=BP_LOOP, After=1/2" "$out"
reject "ONCE entry gone" "BreakOnce" "$out"

# ---- CONDITION: the line stops only on the visits where the condition is
# true; a condition that fails with an error does not stop
out=$(session "breakpoint, '$f', 4, condition='i eq 2 || i eq 4'" "bp_loop, 5" "print, 'at', i, total" \
  ".continue" "print, 'at', i" "help, /breakpoints" ".continue" \
  "breakpoint, '$f', 4, condition='no_such_fn_xyz(i)'" "bp_loop, 2" "print, 'session goes on'")
expect "first true visit" "^at +2 +1$" "$out"
expect "second true visit" "^at +4$" "$out"
[ "$(count 'Breakpoint at:' "$out")" = 2 ] || fail "two conditional stops expected:"$'\n'"$out"
expect "condition listed" "Condition='i eq 2 \|\| i eq 4'" "$out"
expect "routine finished after the conditional stops" "^done +15$" "$out"
expect "failing condition: the routine runs to its end" "^done +3$" "$out"
expect "failing condition: session usable" "^session goes on$" "$out"

# ---- a routine that a loop calls again stops in a new frame after
# .continue: statements typed at that stop (a function call, clearing the
# breakpoint) leave the statement that called the loop intact
cat >"$work/bp_again.pro" <<'EOF'
function bp_again_f, x
  return, x + 1
end
pro bp_again, n
  s = 0L
  for i = 1, n do s = bp_again_f(s)
  print, 'sum', s
end
EOF
a="$work/bp_again.pro"
out=$(session ".compile bp_again" "breakpoint, '$a', 2" "bp_again, 4" ".continue" "y = sqrt(16.0)" \
  "print, 'typed', y" ".continue" "w = strtrim(7, 2) + 'x'" "breakpoint, '$a', 2, /clear" ".continue" \
  "print, 'session goes on'")
[ "$(count 'Breakpoint at: BP_AGAIN_F' "$out")" = 3 ] || fail "three stops in the called function:"$'\n'"$out"
expect "statement typed at the second stop" "^typed +4\.0+$" "$out"
expect "the loop's caller finished" "^sum +4$" "$out"
expect "session usable" "^session goes on$" "$out"
reject "the calling statement kept its code" "unknown instruction|Internal error" "$out"

# ---- a main program file: a breakpoint set before it is compiled stops
# its run, follows it into the code of every .run, and clears cleanly
cat >"$work/bp_main.pro" <<'EOF'
t = 0
for k = 1, 3 do begin
  t = t + k
endfor
print, 'main total', t
end
EOF
m="$work/bp_main.pro"
out=$(session "breakpoint, '$m', 3, condition='k eq 2'" ".run $m" "print, 'first run', k" ".continue" \
  ".run $m" "print, 'second run', k" "help, /breakpoints" "breakpoint, '$m', 3, /clear" ".continue" \
  ".run $m")
expect "the waiting breakpoint stops the first run" "^first run +2$" "$out"
expect "it stops the recompiled program" "^second run +2$" "$out"
expect "listed on the main program" "^0 +3  Pro=\\\$MAIN\\\$, Condition='k eq 2'" "$out"
[ "$(count 'Breakpoint at: \$MAIN\$ +3' "$out")" = 2 ] || fail "two stops in the main program:"$'\n'"$out"
[ "$(count '^main total +6$' "$out")" = 3 ] || fail "three runs finished:"$'\n'"$out"
reject "cleared without an internal error" "Internal error" "$out"

# ---- .out stops in the caller at the statement after the call; .stepover
# runs the rest of a line without stopping in what it calls
cat >"$work/bp_outer.pro" <<'EOF2'
pro bp_inner
  a = 1
  b = 2
end
pro bp_outer
  bp_inner
  print, 'back in outer'
  print, 'outer end'
end
EOF2
g="$work/bp_outer.pro"
out=$(session ".compile bp_outer" "breakpoint, '$g', 3" "bp_outer" ".out" "print, 'after out'" ".continue")
expect ".out stops in the caller" "% Stepped to: BP_OUTER +7 $g" "$out"
same "$(grep -E -o '^(after out|back in outer|outer end)$' <<<"$out" | tr '\n' ' ')" \
  "after out back in outer outer end " ".out stops before the caller's next statement"
out=$(session ".compile bp_outer" "breakpoint, '$g', 6" "bp_outer" ".stepover" "print, 'after stepover'" ".continue")
expect ".stepover stops on the next line of the same routine" "% Stepped to: BP_OUTER +7 $g" "$out"
reject ".stepover does not stop in the callee" "BP_INNER +[0-9]" "$out"
expect ".stepover: routine finished" "^outer end$" "$out"

# ---- recompiling: a breakpoint follows its line into the new code, and is
# removed when the edited file has no code at that line any more
cp "$f" "$work/bp_keep.pro"
out=$(session "breakpoint, '$f', 6" ".compile bp_loop" "help, /breakpoints" \
  "\$sed -i '5d' '$f'" ".compile bp_loop" "help, /breakpoints" \
  "\$printf 'pro bp_loop, n\\n  print, 1\\nend\\n' > '$f'" ".compile bp_loop" "help, /breakpoints" \
  "print, 'listed'")
expect "entry attached" "^0 +6  Pro=BP_LOOP" "$out"
expect "entry followed its statement to line 5" "^0 +5  Pro=BP_LOOP" "$out"
expect "removal message" "% Recompilation of BP_LOOP caused a breakpoint to be removed." "$out"
[ "$(count '^Index' "$out")" = 2 ] || fail "the removed breakpoint is not listed:"$'\n'"$out"
cp "$work/bp_keep.pro" "$f"

# ---- PROFILER,/REPORT,FILENAME= writes only the file
out=$(session "profiler" ".compile bp_loop" "profiler" "bp_loop, 4" \
  "profiler, /report, filename='$work/prof.txt'" "print, 'reported'")
reject "no terminal report with FILENAME" "^Module " "$out"
[ -f "$work/prof.txt" ] || fail "report file not written"
expect "report heading" "^Hit count       Time self\(s\)       Time\+sub\(s\) Sys  Routine$" "$(cat "$work/prof.txt")"
expect "report line" "^ +1 +[0-9.]+ +[0-9.]+   0  BP_LOOP$" "$(cat "$work/prof.txt")"
expect "report banner" "^KWO " "$(head -n 1 "$work/prof.txt")"

# ---- a session reset clears the breakpoints and the profiling data
out=$(session ".compile bp_loop" "breakpoint, '$f', 4" "profiler" "bp_loop, 1" ".continue" \
  ".reset_session" "help, /breakpoints" "profiler, /report" "print, 'after reset'")
expect "stopped before the reset" "Breakpoint at: BP_LOOP" "$out"
reject "no breakpoints after the reset" "^Index" "$out"
reject "no profiling data after the reset" "^Module" "$out"
expect "session goes on" "^after reset$" "$out"

# ---- .return runs to the RETURN of the stopped function and stops there;
# statements typed at that stop do not disturb the value being returned
cat >"$work/bp_ret.pro" <<'EOF'
function bp_ret, x
  y = x * 2
  return, [y, y + 1]
end
EOF
r="$work/bp_ret.pro"
out=$(session ".compile bp_ret" "breakpoint, '$r', 2" "z = bp_ret(5)" ".return" \
  "q = indgen(3) + 7" ".continue" "print, 'got', z")
expect ".return stops at the RETURN" "% Return encountered: BP_RET +3 $r" "$out"
expect "the value survives the stop" "^got +10 +11$" "$out"
reject "stack stays aligned" "Internal error" "$out"

# ---- .return given again at the RETURN it stopped at returns (a function
# with its value, a procedure from its END) instead of stopping there again
cat >"$work/bp_ret2.pro" <<'EOF'
pro bp_ret2, n
  m = n + 1
end
EOF
p2="$work/bp_ret2.pro"
out=$(session ".compile bp_ret bp_ret2" "breakpoint, '$r', 2" "breakpoint, '$p2', 2" "z = bp_ret(5)" ".return" ".return" \
  "print, 'got', z" "bp_ret2, 1" ".return" ".return" "print, 'level', scope_level()" ".return")
[ "$(count 'Return encountered: BP_RET +3' "$out")" = 1 ] || fail "one stop at the function's RETURN:"$'\n'"$out"
[ "$(count 'Return encountered: BP_RET2 +3' "$out")" = 1 ] || fail "one stop at the procedure's END:"$'\n'"$out"
expect "the function returned its value" "^got +10 +11$" "$out"
expect "the procedure returned" "^level +1$" "$out"
expect "nothing left to resume" "Can't continue from this point" "$out"
reject "stack stays aligned after .return twice" "Internal error" "$out"

finish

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

finish

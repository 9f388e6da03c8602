#!/usr/bin/env bash
# FOR, WHILE, REPEAT and FOREACH loops whose rounds run by the body's steps (a
# loop inside one among them) still stop where a
# program expects: Ctrl-C stops them at a round's boundary with the loop
# variable and the body's variables in step with each other, the routine
# resumes with .continue, and a breakpoint set on the body's line (before
# the routine runs, or while it is stopped in the loop) stops each round.
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT
export KWO_PATH="$work"
cd "$work"

cat >lrs_sum.pro <<'PRO'
pro lrs_sum, n
  s = 0ll
  print, 'running'
  for i = 0ll, n do s = s + i
  print, 'sum', s eq n * (n + 1) / 2
end
PRO
cat >lrs_two.pro <<'PRO'
pro lrs_two, n
  s = 0ll
  t = 0ll
  print, 'running'
  for i = 0ll, n do begin
    s = s + i
    if i gt 3 then t = t + 1 else t = t + 2
  endfor
  print, 'two', s eq n * (n + 1) / 2, t eq n + 5
end
PRO

cat >lrs_while.pro <<'PRO'
pro lrs_while, n
  s = 0ll
  i = 0ll
  print, 'running'
  while i le n do begin
    s = s + i
    i = i + 1
  endwhile
  print, 'sum', s eq n * (n + 1) / 2
end
PRO
cat >lrs_each.pro <<'PRO'
pro lrs_each, n
  a = l64indgen(1000)
  s = 0ll
  print, 'running'
  for j = 0ll, n do foreach i, a do s = s + i
  print, 'sum', s eq (n + 1) * 499500ll
end
PRO

# A REPEAT loop, and a loop inside a FOR loop (its first round makes the
# loop inside a short one, so the FOR loop's steps take it from the second
# round on).
cat >lrs_repeat.pro <<'PRO'
pro lrs_repeat, n
  s = 0ll
  i = 0ll
  print, 'running'
  repeat begin
    i = i + 1
    s = s + i
  endrep until i ge n
  print, 'sum', s eq n * (n + 1) / 2
end
PRO
cat >lrs_inner.pro <<'PRO'
pro lrs_inner, n
  s = 0ll
  print, 'running'
  for j = 0ll, 3 do begin
    if j eq 0 then m = 1ll else m = n
    k = 0ll
    while k lt m do begin
      k = k + 1
      s = s + k
    endwhile
  endfor
  print, 'sum', s eq 1 + 3 * (n * (n + 1) / 2)
end
PRO
# ---- Ctrl-C in each kind of body: the state is one of a round's end (in
# the FOREACH loop, i already holds the next element)
for r in lrs_sum lrs_two lrs_while lrs_each lrs_repeat lrs_inner; do
  state="s eq i * (i - 1) / 2, i gt 0"
  # (or stopped at the outer loop's round, before the FOREACH begins again)
  [ $r = lrs_each ] && state="(s eq j * 499500ll + i * (i - 1) / 2) || (i eq 999 && s eq j * 499500ll), j * 1000 + i gt 0"
  [ $r = lrs_repeat ] && state="s eq i * (i + 1) / 2, i gt 0"
  [ $r = lrs_inner ] && state="s eq 1 + k * (k + 1) / 2, j eq 1"
  interrupt_once "$work/out" "$r, 10ll^15" -- "print, 'state', $state" "retall" \
    "$r, 1000ll" "print, 'after'"
  out=$(cat "$work/out")
  expect "$r stopped in its loop" "% Interrupted at: ${r^^} +([4-9]|10) " "$out"
  expect "$r: the sum matches the loop's variables" "^state +1 +1$" "$out"
  expect "$r runs again after RETALL" "^(sum +1|two +1 +1)$" "$out"
done

# ---- a breakpoint on the body's line stops every round; .continue goes on
cat >lrs_bp.pro <<'PRO'
pro lrs_bp, n
  s = 0L
  for i = 0L, n do begin
    s = s + i
  endfor
  print, 'done', s
end
PRO
f="$work/lrs_bp.pro"
out=$(session "lrs_bp, 100" "breakpoint, '$f', 4" "lrs_bp, 4" "print, 'at', i, s" ".continue" \
  "print, 'at', i, s" "breakpoint, '$f', 4, /clear" ".continue")
expect "the loop ran before the breakpoint" "^done +5050$" "$out"
expect "first stop" "^at +0 +0$" "$out"
expect "second stop, one round on" "^at +1 +0$" "$out"
expect "the loop finishes once cleared" "^done +10$" "$out"

# ---- a breakpoint set while stopped inside the loop, on the body's line
cat >lrs_in.pro <<'PRO'
pro lrs_in, n
  s = 0L
  for i = 0L, n do begin
    s = s + i
    s = s + 1L
  endfor
  print, 'done', s
end
PRO
f="$work/lrs_in.pro"
out=$(session "breakpoint, '$f', 5, /once" "lrs_in, 50" "print, 'at', i, s" "breakpoint, '$f', 4, after=10" \
  ".continue" "print, 'at', i, s" "breakpoint, '$f', 4, /clear" ".continue")
expect "stopped in the first round" "^at +0 +0$" "$out"
expect "the new breakpoint stops ten rounds on" "^at +10 +55$" "$out"
expect "the loop finishes" "^done +1326$" "$out"
finish

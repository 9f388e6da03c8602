#!/usr/bin/env bash
# Loops run the same whichever form of the code executes them: the
# pre-decoded form, the stored form alone (KWO_INTERP_STORED_FORM=1) and the
# stored form after a breakpoint was set at a routine's first line and
# removed. Then: breakpoints, steps and interrupts reach a loop already
# running in the pre-decoded form, and a routine compiled again (same code
# length, other operators or cells) runs its new code.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/code_forms.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
export KWO_PATH="$work"
cd "$work"

# name|body: each program is a procedure of that name; line 2 is its first statement.
programs=(
  'cf_long|s = 2147480000L & for i = 0L, 9999L do s += i & print, s, i'
  'cf_sub|s = 7L & t = 3L & for i = 1L, 50L do s -= i & for i = 1L, 50L do t = i - t & print, s, t'
  'cf_mul|s = 3L & for i = 1L, 40L do s *= i & print, s'
  'cf_l64|s = 0LL & for i = 0LL, 99999LL do s = s + i & print, s, i, size(i, /tname)'
  'cf_dbl|d = 1d & x = 1.5d & for i = 0L, 20L do d = d * x & for i = 0L, 20L do d /= x & print, d'
  'cf_int|s = 0 & for i = 0, 300 do s += i & print, s, i, size(s, /tname)'
  'cf_mixed|s = 0 & for i = 0L, 9L do s += i & print, s, size(s, /tname)'
  'cf_retype|s = 0L & for i = 0L, 9L do begin & s += i & if i eq 4 then s = 0.5d & if i eq 7 then s = 2LL & endfor & print, s, size(s, /tname)'
  'cf_loopvar|t = 3L & n = 0L & for i = 0L, 40L do begin & i += t & n += t & endfor & print, i, n'
  'cf_nested|s = 0L & for i = 0L, 30L do begin & for j = 0L, i do s += j & if i gt 25 then break & if i mod 3 eq 0 then continue & s += i & endfor & print, s, i, j'
  'cf_string|s = 1L & for i = 0L, 5L do begin & s += i & if i eq 2 then s = string(s) & endfor & print, s, size(s, /tname)'
  'cf_error|a = [1L, 2L] & s = 0L & for i = 0L, 5L do begin & s += i & if i eq 3 then s = a[i] & endfor & print, s'
  'cf_while|s = 0L & i = 0L & while i lt 100L do begin & s += i & i += 1L & endwhile & print, s'
  'cf_guard|d = 0.5d & s = 0L & for i = 0L, 99L do begin & d = d + i & s = i * i & endfor & print, d, s'
  'cf_quicken|cf_qsum, 3L & cf_qsum, 3LL & cf_qsum, 1.5d & cf_qsum, 2L & cf_qsum, 7'
)
# A loop that sees LONG operands first, then others, at one site.
printf 'pro cf_qsum, n\n  s = n\n  t = n\n  for i = 1L, 20L do s += t\n  print, s, size(s, /tname)\nend\n' >"$work/cf_qsum.pro"

for entry in "${programs[@]}"; do
  name=${entry%%|*}
  body=${entry#*|}
  printf 'pro %s\n%s\nend\n' "$name" "$(sed 's/ & /\n/g' <<<"$body")" >"$work/$name.pro"
done

for entry in "${programs[@]}"; do
  name=${entry%%|*}
  three_forms "$name" "$work/$name.pro" 2 "$name" "$name"
  reject "$name runs" "Syntax error|not defined" "$forms_out"
done
expect "LONG sums wrap" "^ +-2097492296 +10000$" "$(session "cf_long")"
expect "compound difference" "^ +-1268 +28$" "$(session "cf_sub")"
expect "the error is reported" "out of range" "$(session "cf_error")"

# A breakpoint set inside a loop the routine ran before stops there; .step
# goes on statement by statement.
f="$work/cf_stop.pro"
printf 'pro cf_stop\n  s = 0L\n  for i = 0L, 99999L do begin\n    s += i\n  endfor\n  print, s\nend\n' >"$f"
out=$(session ".compile $f" "cf_stop" "breakpoint, '$f', 4" "cf_stop" "print, 'at', i, s" ".continue" "print, 'at', i, s" \
  "breakpoint, '$f', 4, /clear" ".step" ".step" "print, 'stepped', i, s" ".continue")
expect "first run" "^ +704982704$" "$out"
expect "breakpoint in the loop" "% Breakpoint at: CF_STOP +4 $f" "$out"
expect "first round" "^at +0 +0$" "$out"
expect "second round" "^at +1 +0$" "$out"
expect "steps" "^stepped +3 +3$" "$out"
[ "$(grep -E -c '^ +704982704$' <<<"$out")" = 2 ] || fail "both runs end:"$'\n'"$out"

# An interrupt stops a loop running in the pre-decoded form.
printf 'pro cf_spin\n  s = 0L\n  print, "running"\n  for i = 0L, 2000000000L do s += i\nend\n' >"$work/cf_spin.pro"
interrupt_session "$work/spin.out" ".compile $work/cf_spin.pro" "cf_spin" "print, 'after', i gt 0"
out=$(cat "$work/spin.out")
expect "interrupted" "Interrupted at: CF_SPIN +4" "$out"
expect "session usable" "^after +1$" "$out"

# A routine compiled again with code of the same length runs the new code.
f="$work/cf_again.pro"
ops=('s += i' 's -= i' 's *= i' 't += i')
runs=()
for op in "${ops[@]}"; do
  runs+=("openw, 9, '$f' & printf, 9, 'pro cf_again' & printf, 9, 's = 1L & t = 100L' & printf, 9, 'for i = 1L, 10L do $op' & printf, 9, 'print, s, t' & printf, 9, 'end' & close, 9"
    ".compile $f" "cf_again")
done
printf 'pro cf_again\nend\n' >"$f"
out=$(session "${runs[@]}" ".reset_session" ".compile $f" "cf_again")
want=$' 56 100\n -54 100\n 3628800 100\n 1 155\n 1 155'
same "$(grep -E '^ +-?[0-9]+ +[0-9]+$' <<<"$out" | tr -s ' ')" "$want" "compiled again"

finish

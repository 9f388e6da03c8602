#!/usr/bin/env bash
# LSODE's integrator messages, text for text with their trailing blanks and
# values: the illegal-input messages, the start-of-problem accuracy pair, the
# step limit, the t + h = t warning and its notice, the repeated same-time
# calls and repeated illegal input with the fatal abort; QUIET keeps only the
# fatal message.
. "$(dirname "$0")/../lib/testlib.sh"
mkdir -p "$work/lib"
cat >"$work/lib/lsm_decay.pro" <<'EOF'
function lsm_decay, t, y
  return, -y
end
EOF
cat >"$work/lib/lsm_osc.pro" <<'EOF'
function lsm_osc, t, y
  return, [y[1], -y[0]]
end
EOF
# Runs statements; the message layout breaks long lines and indents the rest
# by ten blanks: the breaks are joined again.
run() {
  printf '%s\n' "$@" | KWO_PATH="$work/lib:<KWO_DEFAULT>" timeout 60 "$KWO" -quiet 2>&1 |
    perl -0pe 's/\n {10}(?=\S)/ /g' | grep -v '^% Compiled module\|^% Loaded DLM'
}
# has NAME LINE OUTPUT: OUTPUT holds LINE exactly, trailing blanks included.
has() { grep -Fxq -- "$2" <<<"$3" || fail "$1: no line [$2] in:"$'\n'"$(cat -A <<<"$3")"; }
count() { grep -Fxc -- "$1" <<<"$2"; }

out=$(run "y = [1d] & r = lsode(y, 0d, 1d, 'lsm_decay', rtol = -1d)" \
  "y = [1d, 1] & r = lsode(y, 0d, 1d, 'lsm_decay', atol = [1d-7, -2d])" \
  "y = [1d, 0] & r = lsode(y, 0d, 1d, 'lsm_decay', rtol = 1d-6, atol = 0d)" \
  "y = [1d] & r = lsode(y, 1d15, 0.1d, 'lsm_decay')" \
  "y = [1d] & r = lsode(y, 0d, 1d, 'lsm_decay', rtol = 1d-30, atol = 1d-30)")
same "$out" "% LSODE: lsodar-  rtol(i1) is r1 .lt. 0.0           1   -1.000000e+00
% LSODE: lsodar-  atol(i1) is r1 .lt. 0.0           2   -2.000000e+00
% LSODE: lsodar-  ewt(i1) is r1 .le. 0.0            2   0.000000e+00
% LSODE: lsodar-  tout (=r1) too close to t(=r2) to start integration   1.000000e+15   1.000000e+15
% LSODE: lsodar-  at start of problem, too much accuracy   
% LSODE:       requested for precision of machine..  see tolsf (=r1)    4.440892e+16" "illegal input"

# The step limit: the two-line message with mxstep and the time reached.
out=$(run "y = [1d, 0] & r = lsode(y, 0d, 1000d, 'lsm_osc', st)" "print, 'STATUS', st")
has "mxstep" "% LSODE: lsodar-  at current t (=r1), mxstep (=i1) steps   " "$out"
expect "mxstep values" '^% LSODE:       taken on this call before reaching tout        500   [0-9]\.[0-9]{6}e\+[0-9]{2}$' "$out"
expect "status -1" "^STATUS +-1$" "$out"
out=$(run "y = [1d, 0] & r = lsode(y, 0d, 1000d, 'lsm_osc', st, /quiet)" "print, 'STATUS', st")
same "$out" "STATUS          -1" "QUIET silences the step-limit message"

# t + h = t: the three-line warning ten times, then the notice once.
out=$(run "y = [1d] & r = lsode(y, 1d20, 1d6, 'lsm_decay', st)" "print, 'STATUS', st")
same "$(count "% LSODE: lsodar-  warning..internal t (=r1) and h (=r2) are" "$out")" 10 "warning count"
same "$(count "% LSODE:       such that in the machine, t + h = t on the next step  " "$out")" 10 "warning line 2"
same "$(grep -Ec '^% LSODE:       \(h = step size\)\. solver will continue anyway   1\.000000e\+20   [0-9]\.[0-9]{6}e-[0-9]{2}$' <<<"$out")" \
  10 "warning line 3 with t and h"
has "notice" "% LSODE: lsodar-  above warning has been issued i1 times.  " "$out"
has "notice 2" "% LSODE:       it will not be issued again for this problem   10" "$out"
expect "the integration goes on" "^STATUS +2$" "$out"

# The fifth same-time call and the sixth illegal call in a row abort.
fatal="% LSODE: lsodar-  run aborted.. apparent infinite loop     "
out=$(run "y = [1d]" "for i = 1, 5 do r = lsode(y, 1d, 0d, 'lsm_decay')" "print, 'AFTER'")
has "repeated calls" "% LSODE: lsodar-  repeated calls with istate = 1 and tout = t (=r1)     1.000000e+00" "$out"
has "abort after repeated calls" "$fatal" "$out"
same "$(count "$fatal" "$out")" 1 "one abort"
expect "the session goes on" "^AFTER$" "$out"
out=$(run "y = [1d]" "for i = 1, 6 do r = lsode(y, 0d, 1d, 'lsm_decay', rtol = -1d)")
same "$(count "% LSODE: lsodar-  rtol(i1) is r1 .lt. 0.0           1   -1.000000e+00" "$out")" 6 "six illegal calls"
has "repeated illegal input" "% LSODE: lsodar-  repeated occurrences of illegal input    " "$out"
has "abort after illegal input" "$fatal" "$out"
# QUIET keeps the fatal message only.
out=$(run "y = [1d]" "for i = 1, 5 do r = lsode(y, 1d, 0d, 'lsm_decay', /quiet)")
same "$(grep '^% LSODE' <<<"$out")" "$fatal" "QUIET: only the abort"
out=$(run "y = [1d]" "for i = 1, 6 do r = lsode(y, 0d, 1d, 'lsm_decay', rtol = -1d, /quiet)")
same "$(grep '^% LSODE' <<<"$out")" "$fatal" "QUIET: only the abort after illegal input"
finish

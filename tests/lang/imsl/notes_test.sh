#!/usr/bin/env bash
# Informational reports of the numerical layer (types 1 to 3) print at once
# naming the short name, the call completes with status 0 and later
# statements run; !QUIET silences them.
. "$(dirname "$0")/../lib/testlib.sh"
call="s = 7L & r = dblarr(2) & MATHSTAT_135, 5L, s, [200d, 1], 2L, 0L, 'AIRY_AI', r & print, 'after', s, r[1], format = '(a, i2, f12.8)'"
out=$(session "$call")
expect "alert printed" "^% IMSL Error: IMSL_AIRY_AI: Alert: MATH_UNDERFLOW: The value of airy_Ai" "$out"
expect "the call completes" "^after 0  0.13529242$" "$out"
reject "nothing raised" "Execution halted" "$out"
out=$(session '!quiet = 1' "$call")
reject "!QUIET silences the alert" "IMSL Error" "$out"
expect "and the call completes" "^after 0  0.13529242$" "$out"
finish

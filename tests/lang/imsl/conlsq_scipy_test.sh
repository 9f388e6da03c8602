#!/usr/bin/env bash
# MATHSTAT_123 (least-squares splines under constraints on values and
# derivatives) against scipy's SLSQP on the same B-spline design matrix,
# hard and soft constraints, weights and given knots; then the library's
# refusals and the argument checks, each refused before anything is written.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_conlsq.py
run_cases 18

pre="s = 7L & x = dindgen(12) / 3 & f = sin(x) & co = 5d & con = [0d, 0, 1, 0, 0]"
call='MATHSTAT_123, 5L, s, x, f, 12L, 6L, con, nc, nh, u9, 4L, kt, d, t, o, nc6, nk, kn, co'
run() { flat "$pre & nc = 1L & nh = 1L & $1" "print, 'out', s, co[0]"; }
out=$(run "con = [0d, 0, 1, 0, 0, 0, 0, 1, 1, 0] & nc = 2L & nh = 2L & $call")
expect "contradicting hard constraints" "IMSL_CONLSQ: Fatal error: MATH_INCONSISTENT_CONSTRAINTS" "$out"
expect "fatal: status 0, outputs kept" "out 0 5.0+" "$out"
out=$(run "con = [0d, 0, 1, 0, 0, 0, 0, 1, 1, 0] & nc = 2L & nh = 1L & $call")
expect "the contradiction soft: solved" "out 0 0.0+" "$out"
out=$(run "con = [0d, 0, 5, 0, 0] & $call")
expect "type 5" "IMSL_CONLSQ: Terminal error: MATH_ILLEGAL_OPTION_VALUE: Constraint 1 is not valid" "$out"
out=$(run "con = [0d, 4, 1, 0, 0] & $call")
expect "derivative of the order" "Constraint 1 is not valid" "$out"
out=$(run "con = [9d, 0, 1, 0, 0] & $call")
expect "point outside the knots" "Constraint 1 is not valid" "$out"
out=$(run "nh = 2L & $call")
expect "more hard constraints than constraints" "number of hard constraints between 0 and the 1 constraints" "$out"
# attempt STATEMENT for refused
attempt() { run "$1"; }
kept="out 7 5.0+"
refused "short constraints" "nc = 2L & $call" "argument 6 \\(constraints\\) must hold at least 10"
refused "float data" "x = float(x) & $call" "argument 2 \\(x data\\) must be of type DOUBLE"
refused "short knots" "kt = dblarr(9) & $call" "argument 11 \\(knots\\) must hold at least 10"
refused "constant output" "MATHSTAT_123, 5L, s, x, f, 12L, 6L, con, nc, nh, u9, 4L, kt, d, t, o, 3, nk, kn, co" \
  "argument 15 \\(output variable\\) must be a variable"
refused "order 0" "MATHSTAT_123, 5L, s, x, f, 12L, 6L, con, nc, nh, u9, 0L, kt, d, t, o, nc6, nk, kn, co" \
  "argument 10 \\(order\\) must be positive"
finish

#!/usr/bin/env bash
# MATHSTAT_223 (the inverse Laplace transform of a function of a complex
# variable written in the language) against mpmath.invertlaplace on six
# transforms in both precisions; then the per-point status and outputs,
# errors inside the transform (its own text, the session goes on), a result
# of two elements, the identifier slot and the argument checks.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
fn() { printf 'function %s, s\n%s\nend\n' "$1" "$2" >"$work/$1.pro"; }
fn lp_exp "  return, 1 / (s + 1)"
fn lp_sin "  return, 1 / (s * s + 1)"
fn lp_cos2 "  return, s / (s * s + 4)"
fn lp_sqrt "  return, 1 / sqrt(s)"
fn lp_erfc "  return, exp(-sqrt(s)) / s"
fn lp_grow "  return, 1 / (s - 1)"
fn lp_bad "  return, s * no_such_variable"
fn lp_two "  return, [s, s]"
fn lp_type "  if size(s, /type) ne 9 then message, 'not DCOMPLEX'
  return, 1 / (s + 1)"
fn lp_nest "  q = 7L & w = dblarr(1) & o = w & MATHSTAT_223, 5L, q, 'lp_exp', 0d, 1L, [1d], 1d-9, 0d, 2d, 20L, u10, o, o, o, o, o, o, o, o, w
  return, w[0] * exp(1d) / (s + 1)"
make_cases make_laplace.py
run_cases 12 "!path = '$work:' + !path"

flat() { session "!path = '$work:' + !path" "$@" | tr '\n' ' ' | tr -s ' '; }
pre="s = 7L & st = lonarr(4) + 9 & v = dblarr(4) + 9 & o = dblarr(4) & e = o & g = o & n = o & t = [1d, 0, -1, 2]"
call="MATHSTAT_223, 5L, s, f, 0d, 4L, t, 1d-9, 0d, 2d, 20L, st, e, o, n, g, o, o, o, o, v"
# Status codes 0 to 4 become 1 to 5: accurate (1), not positive (3); the
# evaluations and abscissae per point.
out=$(flat "$pre & f = 'lp_type' & $call" "print, 'status', s, st, abs(v[0] - exp(-1d)) lt 1e-9, v[1], n[0], n[1], g[0] gt 0")
expect "per-point status and outputs" "status 0 1 3 3 1 1 0.0+ 41.0+ 0.0+ 1" "$out"
out=$(flat "$pre & f = 'lp_exp' & MATHSTAT_223, 5L, s, f, 0d, 4L, t, 1d-14, 0d, 2d, 3L, st, e, o, n, g, o, o, o, o, v" "print, 'few', s, st[0], e[0] gt 1e-10")
expect "accuracy not reached with three terms" "few 0 2 1" "$out"
out=$(flat "$pre & f = 'lp_exp' & MATHSTAT_223, 5L, s, f, 0d, 4L, t, 1d-9, 0d, 2d, 20L, u10, e, o, n, g, o, o, o, o, v" "print, 'nostatus', s, abs(v[3] - exp(-2d)) lt 1e-9")
expect "no status argument" "nostatus 0 1" "$out"
out=$(flat "$pre & f = 'lp_nest' & MATHSTAT_223, 5L, s, f, 0d, 1L, [2d], 1d-9, 0d, 2d, 20L, u10, e, o, n, g, o, o, o, o, v" "print, 'nested', s, abs(v[0] - exp(-2d)) lt 1e-8")
expect "a transform that inverts another" "nested 0 1" "$out"
# Failures: the user's text, nothing mapped, the session goes on.
out=$(flat "$pre & f = 'lp_bad' & $call" "print, 'after', s, st[0]")
expect "error in the transform" "Variable is undefined: NO_SUCH_VARIABLE" "$out"
expect "status untouched" "after 7 9" "$out"
out=$(flat "$pre & f = 'lp_two' & $call" "print, 'after', s")
expect "two values" "Incorrect number of elements for user-supplied routine" "$out"
out=$(flat "$pre & f = 'lp_exp' & MATHSTAT_223, 5L, s, f, 0d, 4L, t, 2d, 0d, 2d, 20L, st, e, o, n, g, o, o, o, o, v" "print, 'lib', s, st[0]")
expect "relative error 2" "IMSL_LAPLACE_INV: Terminal error: MATH_ILLEGAL_OPTION_VALUE: The relative" "$out"
expect "status 0, codes untouched" "lib 0 9" "$out"
out=$(flat "$pre & $call")
expect "no function named yet" "MATHSTAT_223: argument 2 \\(transform function\\) names no function" "$out"
# attempt STATEMENT for refused
attempt() { flat "$pre & f = 'lp_exp' & $1" "print, 'kept', s, st[0], v[0]"; }
kept="kept 7 9 9.0+"
refused "short status" "st = lonarr(3) + 9 & $call" "argument 10 \\(point status\\) must hold at least 4"
refused "float values" "v = fltarr(4) + 9 & MATHSTAT_223, 5L, s, f, 0d, 4L, t, 1d-9, 0d, 2d, 20L, st, e, o, n, g, o, o, o, o, v" "argument 19 \\(values\\) must be of type DOUBLE"
refused "short per-point output" "MATHSTAT_223, 5L, s, f, 0d, 4L, t, 1d-9, 0d, 2d, 20L, st, e, o, n, g, o, [0d], o, o, v" "argument 16 \\(per-point output\\) must hold at least 4"
refused "float sigma0" "MATHSTAT_223, 5L, s, f, 0., 4L, t, 1d-9, 0d, 2d, 20L, st, e, o, n, g, o, o, o, o, v" "argument 3 \\(sigma0\\) must be of type DOUBLE"
finish

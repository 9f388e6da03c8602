#!/usr/bin/env bash
# MATHSTAT_224 (partial differential equations in one space variable by
# the method of lines) against analytic solutions of the heat equation:
# a quadratic with moving Dirichlet values (reproduced by the second-order
# differences), a sine decaying between held ends and a cosine between
# insulated ends (second-order convergence as the breakpoints double), a
# coupled pair; the derivative history; then errors inside the user
# routines with their own text, a boundary output left undefined, wrong
# element counts and the argument checks.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
fn() { printf '%s %s, %s\n%s\nend\n' "$1" "$2" "$3" "$4" >"$work/$2.pro"; }
fn function heat "n, x, t, u, ux, uxx" "  return, uxx"
fn pro quad_bc "n, x, t, a, b, g" "  a = [1d] & b = [0d] & g = [x^2 + 2 * t]"
fn pro held_bc "n, x, t, a, b, g" "  a = [1d] & b = [0d] & g = [0d]"
fn pro insul_bc "n, x, t, a, b, g" "  a = [0d] & b = [1d] & g = [0d]"
# u1_t = u1_xx, u2_t = u2_xx + u1 with u1 = e^(-pi^2 t) sin(pi x):
# u2 = t e^(-pi^2 t) sin(pi x) from u2 = 0.
fn function pair "n, x, t, u, ux, uxx" "  return, [uxx[0], uxx[1] + u[0]]"
fn pro pair_bc "n, x, t, a, b, g" "  a = [1d, 1] & b = [0d, 0] & g = [0d, 0]"
fn function heat_bad "n, x, t, u, ux, uxx" "  return, uxx * no_such_variable"
fn function heat_long "n, x, t, u, ux, uxx" "  return, [uxx, 0]"
# u_t = u_xx + 10^6 u^3 from u = 1 blows up near t = 5e-7.
fn function blow "n, x, t, u, ux, uxx" "  return, uxx + 1d6 * u^3"
fn pro one_bc "n, x, t, a, b, g" "  a = [1d] & b = [0d] & g = [1d]"
fn pro half_bc "n, x, t, a, b, g" "  a = [1d] & b = [0d]"
fn pro bad_bc "n, x, t, a, b, g" "  a = [1d] & b = [0d] & g = no_such_bc_value"
flat() { session "!path = '$work:' + !path" "$@" | tr '\n' ' ' | tr -s ' '; }
call='MATHSTAT_224, ty, s, np, y0, ts, x, nx, f, bc, nt, h0, tol, d12, d13, r'
grid() { echo "nx = ${1}L & x = dindgen(nx) / (nx - 1) & ts = [0d, 0.05, 0.1, 0.2] & nt = 4L & np = 1L & ty = 5L & s = 7L & h0 = 0d & tol = 1d-9 & r = dblarr(nx, 4)"; }
out=$(flat "$(grid 11) & y0 = x^2 & f = 'heat' & bc = 'quad_bc' & d12 = dblarr(11) & d13 = dblarr(11, 4) & $call" \
           "w = (x^2) # replicate(1d, 4) + replicate(1d, 11) # (2 * ts)" \
           "print, 'quad', s, max(abs(r - w)) lt 1e-6, max(abs(d13[1:9, 3] - 2 * x[1:9])) lt 1e-6, max(abs(d13[*, 0])) eq 0")
expect "a quadratic with moving ends" "quad 0 1 1 1" "$out"
err() {  # BC Y0 EXACT-AT-T
  local e
  for n in 21 41; do
    e+=$(flat "$(grid $n) & y0 = $2 & f = 'heat' & bc = '$1' & $call" "print, 'err', s, max(abs(r[*, 3] - $3))")
  done
  echo "$e"
}
out=$(err held_bc "sin(!dpi * x)" "exp(-!dpi^2 * 0.2) * sin(!dpi * x)")
ratio=$(awk '{ for (i = 1; i <= NF; i++) if ($i == "err") { s[++k] = $(i + 1); e[k] = $(i + 2) } } END { if (s[1] == 0 && s[2] == 0 && e[1] < 2e-3 && e[2] < e[1]) printf "%.1f", e[1] / e[2] }' <<<"$out")
expect "held ends: second order ($out)" "^(3\\.[5-9]|4\\.[0-5])$" "$ratio"
out=$(err insul_bc "cos(!dpi * x)" "exp(-!dpi^2 * 0.2) * cos(!dpi * x)")
ratio=$(awk '{ for (i = 1; i <= NF; i++) if ($i == "err") { s[++k] = $(i + 1); e[k] = $(i + 2) } } END { if (s[1] == 0 && s[2] == 0 && e[1] < 1e-2 && e[2] < e[1]) printf "%.1f", e[1] / e[2] }' <<<"$out")
expect "insulated ends: second order ($out)" "^(3\\.[5-9]|4\\.[0-5])$" "$ratio"
out=$(flat "$(grid 41) & np = 2L & y0 = [sin(!dpi * x), 0 * x] & r = dblarr(82, 4) & f = 'pair' & bc = 'pair_bc' & $call" \
           "e1 = max(abs(r[0:40, 3] - exp(-!dpi^2 * 0.2) * sin(!dpi * x))) & e2 = max(abs(r[41:81, 3] - 0.2 * exp(-!dpi^2 * 0.2) * sin(!dpi * x)))" \
           "print, 'pair', s, e1 lt 1e-3, e2 lt 1e-3")
expect "a coupled pair" "pair 0 1 1" "$out"
out=$(flat "$(grid 11) & ty = 4L & x = float(x) & ts = float(ts) & h0 = 0. & tol = 1e-5 & r = fltarr(11, 4) & y0 = x^2 & f = 'heat' & bc = 'quad_bc' & $call" \
           "print, 'float', s, max(abs(r[*, 3] - (x^2 + 0.4))) lt 1e-3")
expect "single precision" "float 0 1" "$out"

# Failures: the user's own text, row 0 and its seed written, the session goes on.
pre="$(grid 11) & y0 = sin(!dpi * x) & r = dblarr(11, 4) + 9 & f = 'heat' & bc = 'held_bc'"
out=$(flat "$pre & f = 'heat_bad' & $call" "print, 'after', s, r[5, 0] gt 0.99, r[5, 2]")
expect "error in the system function" "Variable is undefined: NO_SUCH_VARIABLE" "$out"
expect "later rows kept" "after 7 1 9.0+" "$out"
# A step that cannot be taken is a fatal error: the rows past the failure
# keep what they held, never a status 0 over stale rows.
out=$(flat "$pre & y0 = 1 + 0 * x & f = 'blow' & bc = 'one_bc' & $call" "print, 'after', s, r[5, 0], r[5, 2]")
expect "step failure" "IMSL Error: IMSL_PDE_MOL: Fatal error: MATH_NO_CONVERGENCE: The step size became too small" "$out"
expect "rows past the failure kept" "after 0 1.0+ 9.0+" "$out"
out=$(flat "$pre & bc = 'bad_bc' & $call" "print, 'after', s")
expect "error in the boundary procedure" "Variable is undefined: NO_SUCH_BC_VALUE" "$out"
out=$(flat "$pre & bc = 'half_bc' & $call" "print, 'after', s")
expect "a boundary output left undefined" "Variable is undefined" "$out"
out=$(flat "$pre & f = 'heat_long' & $call" "print, 'after', s")
expect "one value too many" "Incorrect number of elements for user-supplied routine" "$out"
out=$(flat "$pre & tol = -1d & $call" "print, 'lib', s, r[0, 3]")
expect "negative tolerance" "IMSL_PDE_MOL: Terminal error: MATH_ILLEGAL_OPTION_VALUE: The tolerance must be" "$out"
expect "status 0, nothing stepped" "lib 0 9.0+" "$out"
out=$(flat "$pre & x[3] = x[2] & $call" "print, 'lib', s, r[0, 3]")
expect "breakpoints not increasing" "breakpoint 3 is not" "$out"
# attempt STATEMENT for refused
attempt() { flat "$pre & $1" "print, 'kept', s, r[0, 0]"; }
kept="kept 7 9.0+"
refused "short history" "r = dblarr(43) + 9 & $call" "argument 14 \\(solutions\\) must hold at least 44"
refused "float tolerance" "tol = 1e-6 & $call" "argument 11 \\(tolerance\\) must be of type DOUBLE"
refused "derivatives without their history" "d12 = dblarr(11) & $call" "argument 13 \\(derivative history\\) is undefined"
refused "short start" "y0 = y0[0:9] & $call" "argument 3 \\(initial values\\) must hold at least 11"
refused "no boundary procedure named" "bc = '' & $call" "argument 8 \\(boundary procedure\\) names no procedure"
finish

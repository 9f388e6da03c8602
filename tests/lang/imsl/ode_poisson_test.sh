#!/usr/bin/env bash
# MATHSTAT_220 (the Poisson problem u_xx + u_yy + c u = f on a rectangle)
# against analytic solutions: quadratics, which the five-point equations
# reproduce exactly with Dirichlet, Neumann and mixed sides, and a periodic
# sine within the method's second-order error; then the failures: errors in
# the user functions surfacing with their own text, singular problems,
# refused boundary types and orders, and arguments refused before anything
# is written.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"

fn() { printf 'function %s, %s\n%s\nend\n' "$1" "$2" "$3" >"$work/$1.pro"; }
# u = x^2 + y^2: f = 4 + c u; the boundary answers u or, on Neumann sides,
# the derivative along the side's axis (sides 0 right, 1 bottom, 2 left, 3 top).
fn q_rhs "x, y" "  common q_c, c, bt
  return, 4d + c * (x^2 + y^2)"
fn q_bc "side, x, y" "  common q_c, c, bt
  if bt[side] eq 2 then return, (side mod 2 eq 0) ? 2d * x : 2d * y
  return, x^2 + y^2"
# u = sin(2 pi x) (1 + y), periodic in x.
fn s_rhs "x, y" "  return, -4d * !dpi^2 * sin(2 * !dpi * x) * (1 + y)"
fn s_bc "side, x, y" "  return, sin(2 * !dpi * x) * (1 + y)"
fn bad_rhs "x, y" "  return, x + no_such_variable"
fn nest_rhs "x, y" "  t = 7L & v = dblarr(9) & MATHSTAT_220, 5L, t, 'q_rhs', 'q_bc', 0d, 0d, 1d, 0d, 1d, 3L, 3L, 2L, [1L, 1, 1, 1], v
  return, 4d + 0 * v[4]"
flat() { session "!path = '$work:' + !path" "common q_c, c, bt" "c = 0d & bt = [1L, 1, 1, 1]" "$@" | tr '\n' ' ' | tr -s ' '; }

# The quadratic on [0, 1] x [0, 2], 4 x 5 points: u[j, i] = u(x_i, y_j).
grid="xx = (dindgen(4) / 3) # replicate(1d, 5) & yy = replicate(1d, 4) # (dindgen(5) / 2) & w = transpose(xx^2 + yy^2)"
quad() {  # NAME CODE C TYPES TOL
  local t=dblarr k=d
  [ "$2" = 4 ] && t=fltarr k=.
  out=$(flat "$grid" "c = $3$k & bt = $4 & s = 7L & u = $t(5, 4) & MATHSTAT_220, $2L, s, 'q_rhs', 'q_bc', c, 0$k, 1$k, 0$k, 2$k, 4L, 5L, 2L, bt, u" \
             "print, 'err', s, max(abs(u - w)) lt $5")
  expect "$1" "err 0 +1 *$" "$out"
}
for code in 4 5; do
  tol=1e-12
  [ $code = 4 ] && tol=2e-5
  quad "Dirichlet, type $code" $code 0 "[1L, 1, 1, 1]" $tol
  quad "Neumann with c = 3, type $code" $code 3 "[2L, 2, 2, 2]" $tol
  quad "mixed sides with c = -1, type $code" $code -1 "[2L, 1, 1, 2]" $tol
done
out=$(flat "s = 7L & u = dblarr(9, 65) & MATHSTAT_220, 5L, s, 's_rhs', 's_bc', 0d, 0d, 1d, 0d, 1d, 65L, 9L, 2L, [3L, 1, 3, 1], u" \
           "xx = (dindgen(65) / 64) # replicate(1d, 9) & yy = replicate(1d, 65) # (dindgen(9) / 8)" \
           "w = transpose(sin(2 * !dpi * xx) * (1 + yy)) & e = max(abs(u - w))" \
           "print, 'periodic', s, e lt 2e-3 * 2, e gt 1e-6, abs(u[3, 64] - u[3, 0]) lt 1e-12")
expect "periodic sine, second order" "periodic 0 +1 +1 +1 *$" "$out"
out=$(flat "s = 7L & u = dblarr(9) & MATHSTAT_220, 5L, s, 'nest_rhs', 'q_bc', 0d, 0d, 1d, 0d, 1d, 3L, 3L, 2L, [1L, 1, 1, 1], u" \
           "print, 'nested', s, max(abs(u - [0, 0.25, 1, 0.25, 0.5, 1.25, 1, 1.25, 2])) lt 1e-12")
expect "a Poisson call from a right-hand side" "nested 0 +1 *$" "$out"

# Failures: the user's own error; the session goes on.
out=$(flat "s = 7L & u = dblarr(9) + 9 & MATHSTAT_220, 5L, s, 'bad_rhs', 'q_bc', 0d, 0d, 1d, 0d, 1d, 3L, 3L, 2L, [1L, 1, 1, 1], u" \
           "print, 'after', total(u)")
expect "an error in the right-hand side" "Variable is undefined: NO_SUCH_VARIABLE" "$out"
expect "leaves the solution alone" "after +81\\.0+" "$out"
out=$(flat "s = 7L & u = dblarr(9) & MATHSTAT_220, 5L, s, 'q_rhs', 'no_such_bc_fn', 0d, 0d, 1d, 0d, 1d, 3L, 3L, 2L, [1L, 1, 1, 1], u" "print, 'on'")
expect "an undefined boundary function" "NO_SUCH_BC_FN" "$out"
expect "the session goes on" "\\bon *$" "$out"
run() { flat "c = 0d & bt = [1L, 1, 1, 1] & s = 7L & u = dblarr(9) + 9" "$1" "print, 'kept', s, total(u)"; }
out=$(run "MATHSTAT_220, 5L, s, 'q_rhs', 'q_bc', 0d, 0d, 1d, 0d, 1d, 3L, 3L, 2L, [3L, 3, 3, 3], u")
expect "periodic everywhere with c = 0" "IMSL_POISSON2D: Fatal error: MATH_SINGULAR_MATRIX" "$out"
expect "singular: status 0, nothing written" "kept 0 +81\\.0+" "$out"
out=$(run "MATHSTAT_220, 5L, s, 'q_rhs', 'q_bc', 0d, 0d, 1d, 0d, 1d, 3L, 3L, 2L, [2L, 2, 2, 2], u")
expect "Neumann everywhere with c = 0" "IMSL_POISSON2D: Fatal error: MATH_SINGULAR_MATRIX" "$out"
out=$(run "MATHSTAT_220, 5L, s, 'q_rhs', 'q_bc', 0d, 0d, 1d, 0d, 1d, 3L, 3L, 2L, [1L, 2, 3, 7], u")
expect "boundary type 7" "IMSL_POISSON2D: Terminal error: MATH_ARG_OUT_OF_DOMAIN: A boundary type must be 1, 2 or 3" "$out"
out=$(run "MATHSTAT_220, 5L, s, 'q_rhs', 'q_bc', 0d, 0d, 1d, 0d, 1d, 3L, 3L, 2L, [3L, 1, 1, 1], u")
expect "periodic without its partner" "A periodic side needs a periodic opposite side" "$out"
out=$(run "MATHSTAT_220, 5L, s, 'q_rhs', 'q_bc', 0d, 0d, 1d, 0d, 1d, 3L, 3L, 4L, [1L, 1, 1, 1], u")
expect "order 4" "MATH_ILLEGAL_OPTION_VALUE: The order of the difference equations must be 2, not 4" "$out"
out=$(run "MATHSTAT_220, 5L, s, 'q_rhs', 'q_bc', 0d, 1d, 0d, 0d, 1d, 3L, 3L, 2L, [1L, 1, 1, 1], u")
expect "an empty rectangle" "The rectangle must have ax < bx" "$out"
# attempt STATEMENT for refused
attempt() { run "$1"; }
kept="kept 7 +81\\.0+"
refused "short solution" "MATHSTAT_220, 5L, s, 'q_rhs', 'q_bc', 0d, 0d, 1d, 0d, 1d, 4L, 3L, 2L, bt, u" \
  "MATHSTAT_220: argument 13 \\(solution\\) must hold at least 12 elements"
refused "solution of another type" "MATHSTAT_220, 4L, s, 'q_rhs', 'q_bc', 0., 0., 1., 0., 1., 3L, 3L, 2L, bt, u" \
  "MATHSTAT_220: argument 13 \\(solution\\)"
refused "coefficient of another type" "MATHSTAT_220, 5L, s, 'q_rhs', 'q_bc', 0., 0d, 1d, 0d, 1d, 3L, 3L, 2L, bt, u" \
  "MATHSTAT_220: argument 4 \\(coefficient\\)"
refused "short boundary types" "MATHSTAT_220, 5L, s, 'q_rhs', 'q_bc', 0d, 0d, 1d, 0d, 1d, 3L, 3L, 2L, [1L, 1], u" \
  "MATHSTAT_220: argument 12 \\(boundary types\\)"
refused "too small a grid" "MATHSTAT_220, 5L, s, 'q_rhs', 'q_bc', 0d, 0d, 1d, 0d, 1d, 2L, 3L, 2L, bt, u" \
  "MATHSTAT_220: argument 9 \\(points in x\\)"
out=$(session "s = 7L & u = dblarr(9) & MATHSTAT_220, 5L, s, '', '', 0d, 0d, 1d, 0d, 1d, 3L, 3L, 2L, [1L, 1, 1, 1], u")
expect "no function named yet" "MATHSTAT_220: argument 2 \\(right-hand side\\) names no function" "$out"
finish

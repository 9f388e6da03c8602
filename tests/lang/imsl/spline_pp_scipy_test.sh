#!/usr/bin/env bash
# Cubic splines with end conditions, Akima's interpolant and the
# convexity-keeping spline (MATHSTAT_113 selectors 0 and 1, read back by
# MATHSTAT_190 and 189 as piecewise polynomials), tensor-product splines in
# two dimensions (selectors 3 and 5), weighted least squares and data smoothing (MATHSTAT_214) against
# scipy.interpolate on the same data; then the library's errors and the
# argument checks, each refused before anything is written.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_spline_pp.py
run_cases 160

# MATHSTAT_113 selector `sel` in dimension `dm` with x, f (or y, g in two
# dimensions), the end conditions in l/lv and r/rv, periodic in `per`,
# concavity in `cc`, option 11012 in `o25`.
call='MATHSTAT_113, ty, s, x, f, g, n, ny, k, u8, u9, u10, u11, u12, u13, u14, u15, u16, r, rv, l, lv, per, cc, itm, u24, o25, dm, u27, nm, sel, u30, d, t, o, nc, nk, kn, co'
pre="ty = 5L & s = 7L & x = dindgen(6) & f = sin(x) & n = 6L & nm = 'CSINTERP' & sel = 0L & dm = 1L & co = 5d"
row() { session "$pre & $1 & $call" "print, '$2', s, co[0]"; }
out=$(row "f[5] = 3 & per = 1" A; row "sel = 1L & cc = 1" B; row "l = 5L & lv = 1d" C; row "o25 = 1d" D
      row "x[3] = x[2]" E; row "per = 1 & n = 2L" F; row "sel = 6L" G; row "sel = 3L" H
      row "sel = 3L & dm = 2L & ny = 3L & g = dblarr(17)" I; row "l = 1L & lv = 1.0" J; row "l = 1d & lv = 1d" K
      row "f = f[0:4]" L; session "print, 'alive'")
expect "non-periodic data warned" "IMSL_CSINTERP: Warning: MATH_ILLEGAL_OPTION_VALUE: The data are$" "$out"
expect "a warning leaves status 0 and the fit" "^A +0 +0.0+$" "$out"
expect "convexity kept for sine data" "^B +0 +0.0+$" "$out"
expect "end condition 5" "left end condition must be 0" "$out"
expect "option 11012 taken by none" "code 11012 is not an option of imsl_d_cub_spline_interp_e_cnd" "$out"
expect "equal abscissae" "x\\[2\\] and x\\[3\\] are equal" "$out"
expect "periodic with two data" "periodic spline needs at least three data" "$out"
for r in C D E F; do
  expect "row $r: status 0, outputs kept" "^$r +0 +5.0+$" "$out"
done
expect "selector 6" "argument 29 \\(function selector\\) must be 0 to 5" "$out"
expect "selector 3 in one dimension" "argument 26 \\(dimension\\) must be 2 for this" "$out"
expect "short grid data" "argument 4 \\(data values\\) must hold at least 18" "$out"
expect "float end value in a double call" "argument 20 \\(end value\\) must be of type DOUBLE" "$out"
expect "end condition not LONG" "argument 19 \\(end condition\\) must be of type LONG" "$out"
expect "short data" "argument 3 \\(data values\\) must hold at least 6" "$out"
for r in G H I J K L; do
  expect "row $r untouched" "^$r +7 +5.0+$" "$out"
done
expect "session goes on" "^alive$" "$out"

# Convexity that cubic pieces between these data cannot keep (a sharp bend
# next to straight runs): a warning and the not-a-knot spline; iterations
# of 0 refused.
cx="x = dindgen(9) & f = [0d, 0, 0, 0, 0.1, 1, 2, 3, 4] & n = 9L & sel = 1L & cc = 1"
out=$(row "$cx" K1; row "$cx & itm = 0L" K2)
expect "unkept convexity warned" "IMSL_CSINTERP: Warning: MATH_NO_CONVERGENCE: The data's$" "$out"
expect "unkept convexity: status 0, the fit" "^K1 +0 +0.0+$" "$out"
expect "no iterations" "number of iterations must be positive; it is 0" "$out"
expect "no iterations: status 0, outputs kept" "^K2 +0 +5.0+$" "$out"
# The structures read back: counts checked against each other and the tags.
pp="sp = {order: 4L, num_coef: 12L, num_breakpoints: 3L, breakpoints: [0d, 1, 2], coef: dindgen(12)}"
pre="s = 7L & v = dblarr(4) + 5 & r = 5d"
line() { printf '%s\n%s\n' "$pp & $pre & $1" "print, '$2', s, v[0], r"; }
val='MATHSTAT_190, 5L, s, [0d, 0.5, 1.5, 3], sp, u4, 4L, u6, 1L, u8, 1L, 1L, v'
val2='MATHSTAT_190, 5L, s, [0d, 0.5], [1d, 2], sp, 2L, 2L, 0L, 0L, 2L, 0L, v'
int='MATHSTAT_189, 5L, s, 0d, 2d, sp, u5, u6, 1L, 1L, r'
out=$(session \
  "$(line "sp.num_coef = 11 & $val" P)" \
  "$(line "sp = {order: 4L, num_coef: 12L, num_breakpoints: 3L, breakpoints: [0d, 1], coef: dindgen(12)} & $val" Q)" \
  "$(line "sp = {order: 4L, num_coef: 12L, num_knots: 3L, knots: [0d, 1, 2], coef: dindgen(12)} & $int" R)" \
  "$(line "MATHSTAT_189, 5L, s, 0d, 2d, 0d, 1d, sp, 2L, 1L, r" S)" \
  "$(line "sp = {order: [4L, 4], num_coef: [4L, 4], num_knots: [8L, 8], knots: dblarr(16), coef: dblarr(15)} & $val2" T)" \
  "$(line "sp = {order: [2L, 2], num_coef: [2L, 2], num_knots: [4L, 4], knots: [0d, 0, 1, 1, 0, 0, 1, 1], coef: [1d, 2, 3, 4]} & v = dblarr(3) & $val2" V)" \
  "$(line "sp.breakpoints = [0d, 2, 1] & $int" W)" \
  "$(line "$val" X)" \
  "$(line "$int" Y)" \
  "$(line "sp = {order: [2L, 2], num_coef: [2L, 2], num_knots: [4L, 4], knots: [0d, 0, 1, 1, 0, 0, 1, 1], coef: [1d, 2, 3, 4]} & $val2" Z)" \
  "print, 'alive'")
expect "coefficients not order times breakpoints" "argument 3 \\(piecewise polynomial\\) must have an$" "$out"
expect "short breakpoints" "BREAKPOINTS" "$out"
expect "a spline structure read as a piecewise polynomial" "NUM_BREAKPOINTS" "$out"
expect "piecewise polynomial in two dimensions" "argument 8 \\(piecewise-polynomial flag\\) must be 0$" "$out"
expect "short coefficients" "COEF" "$out"
expect "short grid output" "argument 11 \\(values\\) must hold at least 4" "$out"
expect "row V untouched" "^V +7 +0.0+ +5.0+$" "$out"
for r in P Q R S T; do
  expect "row $r untouched" "^$r +7 +5.0+ +5.0+$" "$out"
done
expect "decreasing breakpoints" "IMSL_SPINTEG: Terminal error: MATH_ARG_OUT_OF_DOMAIN: The$" "$out"
# The piece on [0, 1] is 0 + 1 h + 2 h^2/2 + 3 h^3/6, on [1, 2] 4 + 5 h +
# 6 h^2/2 + 7 h^3/6: its first derivative at 0 is 1, the integral over
# [0, 2] 23/24 + 187/24.
expect "derivatives of the pieces" "^X +0 +1.0+ +5.0+$" "$out"
expect "integral of the pieces" "^Y +0 +5.0+ +8.750+$" "$out"
# Bilinear on the unit square: f(x, y) with coef 1, 2 (x = 0) and 3, 4 (x = 1).
expect "bilinear grid" "^Z +0 +2.0+ +5.0+$" "$out"
expect "session goes on" "^alive$" "$out"

# Smoothing: argument checks and the library's own refusals.
sm() { printf '%s\n%s\n' "s = 7L & x = dindgen(8) & y = x^2 & v = dblarr(8) + 5 & $1" "print, '$2', s, v[0]"; }
out=$(session \
  "$(sm "MATHSTAT_214, 5L, s, x, y, 8L, u5, u6, u7, fltarr(8)" A)" \
  "$(sm "MATHSTAT_214, 5L, s, x, y, 9L, u5, u6, u7, v" B)" \
  "$(sm "MATHSTAT_214, 5L, s, x, y, 8L, u5, 1.0, u7, v" C)" \
  "$(sm "MATHSTAT_214, 5L, s, x, y, 4L, u5, u6, u7, v" D)" \
  "$(sm "MATHSTAT_214, 5L, s, x, y, 8L, 0L, u6, u7, v" E)" \
  "$(sm "MATHSTAT_214, 5L, s, x, y, 8L, u5, u6, u7, v" F)" \
  "print, 'alive'")
expect "float output" "MATHSTAT_214: argument 8 \\(smoothed values\\) must be of type$" "$out"
expect "short data" "MATHSTAT_214: argument 2 \\(x data\\) must hold at least 9" "$out"
expect "float distance" "MATHSTAT_214: argument 6 \\(distance\\) must be of type DOUBLE" "$out"
for r in A B C; do expect "row $r untouched" "^$r +7 +5.0+$" "$out"; done
expect "four data" "IMSL_SMOOTHDATA1D: Terminal error: MATH_ILLEGAL_OPTION_VALUE: At$" "$out"
expect "no passes" "The number of passes must be positive" "$out"
expect "errors: status 0, nothing written" "^E +0 +5.0+$" "$out"
expect "a parabola is kept" "^F +0 +0.0+$" "$out"
expect "session goes on" "^alive$" "$out"
finish

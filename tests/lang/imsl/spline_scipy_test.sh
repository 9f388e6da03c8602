#!/usr/bin/env bash
# Spline knots, B-spline interpolation, values and integrals of the
# numerical kit against scipy.interpolate (make_interp_spline, BSpline) on
# the same data (MATHSTAT_114 and MATHSTAT_113 with orders 2 to 6, given
# knots, FLOAT and DOUBLE, shuffled data; MATHSTAT_190 and 189 on the
# fitted splines). Then the argument checks (refused before anything is written), the
# library's own errors.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_spline.py
run_cases 471

# MATHSTAT_113 with the x data in `x`, the values in `f`, n in `n`, the
# order in `k`, knots in `kt` (undefined: not given) and the short name `nm`.
call='MATHSTAT_113, ty, s, x, f, u4, n, u6, k, u8, kt, u10, u11, u12, u13, u14, u15, u16, u17, u18, u19, u20, u21, u22, u23, u24, u25, 1L, u27, nm, sel, 1L, d, t, o, nc, nk, kn, co'
pre="ty = 5L & s = 7L & x = dindgen(6) & f = x^2 & n = 6L & k = 4L & nm = 'SPINTERP' & sel = 2L & co = 5d & kk = dblarr(10) + 5"
row() { printf '%s\n%s\n' "$pre & $1 & $2" "print, '$3', s, co[0], kk[0]"; }
out=$(session \
  "$(row "x = float(x)" "$call" A)" \
  "$(row "f = f[0:4]" "$call" B)" \
  "$(row "n = 6" "$call" C)" \
  "$(row "kt = dindgen(9)" "$call" D)" \
  "$(row "ty = 4L" "$call" E)" \
  "$(row "k = -1L & kt = dindgen(9)" "$call" F)" \
  "$(row "x = dindgen(6)" "MATHSTAT_114, 5L, s, x, 6L, 4L, u5, u6, dblarr(9)" G)" \
  "$(row "x = dindgen(6)" "MATHSTAT_114, 5L, s, x, 6L, 4L, u5, u6, fltarr(10)" H)" \
  "$(row "x = dindgen(6)" "MATHSTAT_114, 5L, s, x, 7L, 4L, u5, u6, kk" I)" \
  "$(row "nm = 3" "$call" J)" \
  "print, 'alive'")
expect "float data in a double call" "argument 2 \(x data\) must be of type DOUBLE" "$out"
expect "short values" "argument 3 \(data values\) must hold at least 6" "$out"
expect "count not LONG" "argument 5 \(number of data\) must be" "$out"
expect "short knots" "argument 9 \(knots\) must hold at least 10" "$out"
expect "negative order with knots" "argument 7 \(order\) must be positive" "$out"
expect "short knot output" "argument 7 \(knots\) must hold at least 10" "$out"
expect "knot output of the wrong type" "argument 7 \(knots\) must be of type DOUBLE" "$out"
expect "abscissae fewer than n" "argument 2 \(data abscissae\) must hold at least 7" "$out"
expect "no short name" "argument 27 \(short name\) is undefined" "$out"
for r in A B C D F G H I J; do
  expect "row $r untouched" "^$r +7 +5.0+ +5.0+$" "$out"
done
expect "float type code needs float data" "argument 2 \(x data\) must be of type FLOAT" "$out"
expect "session goes on" "^alive$" "$out"

# The library's errors: equal abscissae, an order above the number of data,
# knots that do not suit the data, optimum knots; the short name is cut to
# 15 characters; status 0 and the outputs left as they were.
out=$(session \
  "$pre & x = [0d, 1, 1, 2, 3, 4] & $call" "print, 'K', s, co" \
  "$pre & k = 7L & $call" "print, 'L', s" \
  "$pre & kt = [0d, 0, 0, 0, 4.5, 4.7, 5, 5, 5, 5] & $call" "print, 'M', s" \
  "$pre & nm = 'ABCDEFGHIJKLMNOPQRST' & x[1] = 0 & $call" \
  "$pre & MATHSTAT_114, 5L, s, x, 6L, 4L, 1L, u6, kk" "print, 'N', s, kk[0]" \
  "print, 'alive'")
expect "equal abscissae named" "x\\[1\\] and x\\[2\\] are equal" "$out"
expect "equal abscissae" "IMSL Error: IMSL_SPINTERP: Terminal error: MATH_ARG_OUT_OF_DOMAIN: The$" "$out"
expect "status 0, outputs kept" "^K +0 +5.0+$" "$out"
expect "order too high" "at most the number of data, 6" "$out"
expect "unsuitable knots" "IMSL_SPINTERP: Fatal error: MATH_SINGULAR_MATRIX" "$out"
expect "name cut to 15 characters" "IMSL_ABCDEFGHIJKLMNO: Terminal" "$out"
reject "name not longer" "IMSL_ABCDEFGHIJKLMNOP" "$out"
expect "optimum knots refused" "IMSL_BSKNOTS: Terminal error: MATH_ILLEGAL_OPTION_VALUE: Optimum$" "$out"
expect "knots untouched" "^N +0 +5.0+$" "$out"
expect "session goes on" "^alive$" "$out"

# The least-squares fit: argument 14 (its spline space dimension) required
# and at most the number of data.
lsq='s = 7L & co = 5d & x = dindgen(6) & f = x^2 & MATHSTAT_113, 5L, s, x, f, u4, 6L, u6, 4L, u8, u9, u10, u11, u12, u13, m, u15, u16, u17, u18, u19, u20, u21, u22, u23, u24, u25, 1L, u27, '"'SPLSQ'"', 4L, 1L, d, t, o, nc, nk, kn, co'

# Values and integrals: the structure's tags checked before anything runs.
sp="sp = {order: 4L, num_coef: 6L, num_knots: 10L, knots: [0d,0,0,0,2,3,5,5,5,5], coef: dindgen(6)}"
pre="s = 7L & v = dblarr(3) + 5 & r = 5d & xp = [1d, 2, 3]"
val='MATHSTAT_190, 5L, s, xp, sp, u4, 3L, u6, 0L, u8, 1L, 0L, v'
int='MATHSTAT_189, 5L, s, 0d, 5d, sp, u5, u6, 1L, 0L, r'
line() { printf '%s\n%s\n' "$sp & $pre & $1 & $2" "print, '$3', s, v[0], r"; }
out=$(session \
  "$(line "sp = {order: 4L}" "$val" P)" \
  "$(line "sp.knots = 0" "$int" Q)" \
  "$(line "sp = {order: 4L, num_coef: 6L, num_knots: 10L, knots: fltarr(10), coef: fltarr(6)}" "$val" R)" \
  "$(line "sp = {order: 4L, num_coef: 6L, num_knots: 10L, knots: dblarr(9), coef: dblarr(6)}" "$int" S)" \
  "$(line "sp = {order: 4L, num_coef: 6L, num_knots: 9L, knots: dblarr(10), coef: dblarr(6)}" "$val" T)" \
  "$(line "sp = 3" "$val" V)" \
  "$(line "v = dblarr(2)" "$val" W)" \
  "$(line "r = 5.0" "$int" X)" \
  "$(line "sp = {order: 4L, num_coef: 6L, num_knots: 10L, knots: [0d,0,0,0,3,2,5,5,5,5], coef: dindgen(6)}" "$val" Y)" \
  "$sp & $pre & MATHSTAT_190, 5L, s, xp, sp, u4, 3L, u6, 0L, u8, 2L, 0L, v" \
  "$sp & $pre & MATHSTAT_189, 5L, s, 0d, 5d, sp, u5, u6, 1L, 1L, r" \
  "$lsq" "print, 'Z', s, co" \
  "m = 7L & $lsq" "print, 'ZZ', s" \
  "print, 'alive'")
expect "missing tag" "NUM_COEF" "$out"
expect "knots of the wrong type" "KNOTS" "$out"
expect "inconsistent counts" "argument 3 \(spline\) must have an order of 1 to 64,$" "$out"
expect "not a structure" "Expression must be a structure" "$out"
expect "short values output" "argument 11 \(values\) must hold at least 3" "$out"
expect "float integral output" "argument 9 \(integral\) must be of type DOUBLE" "$out"
for r in P R S T V X; do
  expect "row $r untouched" "^$r +7 +5.0+ +5.0+$" "$out"
done
expect "knots spanning nothing" "IMSL_SPINTEG: Terminal error: MATH_ARG_OUT_OF_DOMAIN: The knots$" "$out"
expect "status 0, integral written" "^Q +0 +5.0+ +0.0+$" "$out"
expect "decreasing knots" "IMSL_SPVALUE: Terminal error: MATH_ARG_OUT_OF_DOMAIN: The knots$" "$out"
expect "row W untouched" "^W +7 +0.0+ +5.0+$" "$out"
expect "status 0 after the error" "^Y +0 +5.0+ +5.0+$" "$out"
expect "two dimensions need the y points" "MATHSTAT_190: argument 6 \\(number of y points\\) is undefined" "$out"
expect "a spline read as a piecewise polynomial" "Tag name NUM_BREAKPOINTS is undefined" "$out"
expect "lsq dimension required" "argument 14 \(spline space dimension\) is undefined" "$out"
expect "lsq untouched" "^Z +7 +5.0+$" "$out"
expect "lsq dimension above n" "IMSL_SPLSQ: Terminal error: MATH_ILLEGAL_OPTION_VALUE" "$out"
expect "lsq status 0" "^ZZ +0$" "$out"
expect "session goes on" "^alive$" "$out"
finish

#!/usr/bin/env bash
# Fits of the numerical kit against numpy and scipy on the same data:
# least squares with a basis function written in the language (MATHSTAT_139),
# radial-basis fits with the built-in multiquadric or a radial function in
# the language (MATHSTAT_180) read back by MATHSTAT_179, and scattered
# two-dimensional interpolation (MATHSTAT_185); then errors inside the user
# functions, the identifier slot and the argument checks.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
fn() { printf 'function %s, %s\n%s\nend\n' "$1" "$2" "$3" >"$work/$1.pro"; }
fn fit_basis "k, x" "  case k of
    1: return, 1d + 0 * x
    2: return, x
    3: return, x^2
    4: return, sin(3 * x)
  endcase"
fn fit_basis_nc "k, x" "  return, fit_basis(k + 1, x)"
fn fit_cube "r" "  return, r^3 + r"
fn fit_bad "k, x" "  return, x + no_such_variable"
fn fit_badr "r" "  return, r + no_such_variable"
fn fit_nest "r" "  t = 7L & v = dblarr(2) & MATHSTAT_185, 5L, t, [0d, 0, 1, 0, 0, 1], [1d, 2, 3], [0d, 1], [0d], 3L, 2L, 1L, v
  return, r + 0 * v[0]"
make_cases make_fit.py
run_cases 70 "!path = '$work:' + !path"

flat() { session "!path = '$work:' + !path" "$@" | tr '\n' ' ' | tr -s ' '; }
xy='xy = [0d, 0, 1, 0, 0, 1, 1, 1, 0.5, 0.4] & fv = [1d, 2, 3, 4, 2.5]'
# An error inside the basis function (GSL's least squares) and inside the
# radial function: the user's own text, the outputs untouched, the session
# goes on; a radial function that itself calls MATHSTAT_185.
out=$(flat "s = 7L & c = dblarr(2) + 5 & MATHSTAT_139, 5L, s, 'fit_bad', 2L, [0d, 1, 2], [1d, 2, 3], 3L, u7, u8, u9, c" \
           "print, 'after', s, c")
expect "error in the basis function" "Variable is undefined: NO_SUCH_VARIABLE" "$out"
expect "coefficients untouched" "after 7 5.0+ 5.0+" "$out"
out=$(flat "$xy & s = 7L & MATHSTAT_180, 5L, s, xy, fv, 2L, 2L, 5L, u7, xy[0:3], 0L, 'fit_badr', 1d, u12, u13, fit" \
           "print, 'after', s, n_elements(fit)")
expect "error in the radial function" "Variable is undefined: NO_SUCH_VARIABLE" "$out"
expect "no fit made" "after 7 0" "$out"
out=$(flat "$xy & s = 7L & MATHSTAT_180, 5L, s, xy, fv, 5L, 2L, 5L, u7, xy, 0L, 'fit_nest', 1d, u12, u13, fit" \
           "v = dblarr(1) & MATHSTAT_179, 5L, s, [1d, 1], fit, u4, 1L, u6, v" "print, 'nested', s, abs(v[0] - 4) lt 1e-9")
expect "a call from inside a radial function" "nested 0 1" "$out"
# The structure's radial function: named by argument 6 or by the slot; a
# fresh session has none.
fit="fit = {dimension: 2L, num_centers: 1L, extra_terms: 0L, centers: [0d, 0], coefficients: [2d], radial_fcn: 'fit_cube', delta: 1d}"
out=$(flat "$fit & s = 7L & v = dblarr(1) + 5 & MATHSTAT_179, 5L, s, [1d, 0], fit, u4, 1L, u6, v" "print, 'kept', s, v")
expect "null slot refused" "MATHSTAT_179: argument 6 \\(radial function\\) names no function and none was named before" "$out"
expect "null slot: nothing written" "kept 7 5.0+" "$out"
out=$(flat "$fit & s = 7L & v = dblarr(1) & MATHSTAT_179, 5L, s, [1d, 0], fit, u4, 1L, 'fit_cube', v" "print, 'cube', s, v" \
           "fit.radial_fcn = 'whatever' & MATHSTAT_179, 5L, s, [2d, 0], fit, u4, 1L, u6, v" "print, 'slot', s, v" \
           "fit.radial_fcn = '' & MATHSTAT_179, 5L, s, [0d, 0], fit, u4, 1L, u6, v" "print, 'builtin', s, v")
expect "named function" "cube 0 4.0+" "$out"
expect "the slot's function" "slot 0 20.0+" "$out"
expect "the multiquadric with the structure's delta" "builtin 0 2.0+" "$out"
# Argument checks: nothing written.
# attempt STATEMENT for refused
attempt() { flat "$xy & $fit & s = 7L & c = dblarr(3) + 5 & v = dblarr(2) + 5 & g = dblarr(4) + 5 & $1" "print, 'kept', s, c[0], v[0], g[0]"; }
kept="kept 7 5.0+ 5.0+ 5.0+"
refused "float coefficients" "MATHSTAT_139, 5L, s, 'fit_basis', 3L, [0d, 1, 2], [1d, 2, 3], 3L, u7, u8, u9, fltarr(3)" \
  "argument 10 \\(coefficients\\) must be of type DOUBLE"
refused "short data" "MATHSTAT_139, 5L, s, 'fit_basis', 3L, [0d, 1], [1d, 2, 3], 3L, u7, u8, u9, c" \
  "argument 4 \\(abscissae\\) must hold at least 3"
refused "empty basis name" "MATHSTAT_139, 5L, s, '', 3L, [0d, 1, 2], [1d, 2, 3], 3L, u7, u8, u9, c" \
  "argument 2 \\(basis function\\) names no function"
refused "short centers" "MATHSTAT_180, 5L, s, xy, fv, 4L, 2L, 5L, u7, xy[0:6], 0L, u10, 1d, u12, u13, fit" \
  "argument 8 \\(centers\\) must hold at least 8"
refused "float delta" "MATHSTAT_180, 5L, s, xy, fv, 2L, 2L, 5L, u7, xy[0:3], 0L, u10, 1.0, u12, u13, fit" \
  "argument 11 \\(delta\\) must be of type DOUBLE"
refused "constant fit output" "MATHSTAT_180, 5L, s, xy, fv, 2L, 2L, 5L, u7, xy[0:3], 0L, u10, 1d, u12, u13, 3" \
  "argument 14 \\(fit\\) must be a variable"
refused "centers fewer than NUM_CENTERS" "fit.num_centers = 2 & MATHSTAT_179, 5L, s, [1d, 0], fit, u4, 1L, 'fit_cube', v" \
  "COEFFICIENTS does not have enough elements"
refused "no DIMENSION" "MATHSTAT_179, 5L, s, [1d, 0], {num_centers: 1L}, u4, 1L, 'fit_cube', v" \
  "Tag name DIMENSION is undefined"
refused "short points" "MATHSTAT_179, 5L, s, [1d, 0], fit, u4, 2L, 'fit_cube', v" \
  "argument 2 \\(points\\) must hold at least 4"
refused "short grid output" "MATHSTAT_185, 5L, s, xy, fv, [0d, 1], [0d, 1, 2], 5L, 2L, 3L, g" \
  "argument 9 \\(grid values\\) must hold at least 6"
refused "short scattered data" "MATHSTAT_185, 5L, s, xy, fv, [0d, 1], [0d, 1], 6L, 2L, 2L, g" \
  "argument 2 \\(data points\\) must hold at least 12"
# The library's refusals: status 0.
lib() { flat "$xy & s = 7L & g = dblarr(4) + 5 & $1" "print, 'lib', s, g[0]"; }
out=$(lib "MATHSTAT_185, 5L, s, [0d, 0, 1, 1, 2, 2], [1d, 2, 3], [0d, 1], [0d, 1], 3L, 2L, 2L, g")
expect "collinear data" "IMSL_SCAT2DINTERP: Terminal error: MATH_ARG_OUT_OF_DOMAIN: The data points all lie on one line" "$out"
expect "collinear: status 0" "lib 0 5.0+" "$out"
out=$(lib "MATHSTAT_185, 5L, s, [0d, 0, 1, 0, 0, 0], [1d, 2, 3], [0d, 1], [0d, 1], 3L, 2L, 2L, g")
expect "coinciding data" "The data points 0 and 2 coincide" "$out"
out=$(lib "MATHSTAT_139, 5L, s, 'fit_basis', 4L, [0d, 1, 2], [1d, 2, 3], 3L, u7, u8, u9, g")
expect "fewer data than coefficients" "IMSL_FCNLSQ: Terminal error: MATH_ILLEGAL_OPTION_VALUE: There must be at least as many data, 3, as coefficients, 4" "$out"
out=$(lib "MATHSTAT_139, 5L, s, 'fit_basis', 2L, [0d, 1, 2], [1d, 2, 3], 3L, [1d, -1, 1], u8, u9, g")
expect "negative weight" "The weights must be finite and not negative; weight 1 is not" "$out"
out=$(lib "MATHSTAT_180, 5L, s, xy, fv, 2L, 2L, 5L, 1.5d, xy[0:3], 0L, u10, 1d, u12, u13, fit")
expect "ratio outside [0, 1]" "The ratio of grid centers must lie in \\[0, 1\\]; it is 1.5" "$out"
expect "session goes on" "lib 0" "$out"
finish

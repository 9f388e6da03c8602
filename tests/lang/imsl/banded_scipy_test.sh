#!/usr/bin/env bash
# MATHSTAT_201-204 (band LU and Cholesky) against scipy.linalg.solve_banded
# and solveh_banded in the four precisions, 205/206 (conjugate gradients and
# GMRES over a product written in the language) against
# scipy.sparse.linalg.cg and gmres; then the failures: singular and
# indefinite band matrices, arguments refused before anything is written,
# errors inside the product function surfacing with their own text.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_banded.py
run_cases 154

# The user functions, one file each so that the path finds them.
fn() { printf 'function %s, p\n%s\nend\n' "$1" "$2" >"$work/$1.pro"; }
fn bf_lap "  n = n_elements(p) & z = 2d * p
  if n gt 1 then z[1:*] -= p[0:n-2]
  if n gt 1 then z[0:n-2] -= p[1:*]
  return, z"
fn bf_neg "  return, -p"
fn bf_short "  return, p[1:*]"
fn bf_fails "  return, p + no_such_variable"
fn bf_nested "  s = 7L & y = dblarr(2) & MATHSTAT_205, 5L, s, 'bf_lap', [1d, 1], 2L, u5, u6, u7, u8, y
  return, bf_lap(p) * y[0]"
flat() { session "!path = '$work:' + !path" "$@" | tr '\n' ' ' | tr -s ' '; }
band='[[0d, 1, 1], [1d, 2, 1], [1d, 1, 0]]'   # rows 1 and 2 equal: singular
out=$(flat "s = 7L & f = dblarr(3, 4) & p = lonarr(3) & MATHSTAT_201, 5L, s, $band, 3L, 1L, 1L, f, p, u8, u9" \
           "print, 'status', s")
expect "singular band: fatal" "IMSL Error: IMSL_SP_BDFAC: Fatal error: MATH_SINGULAR_MATRIX" "$out"
expect "and status 0" "status 0" "$out"
out=$(flat "s = 7L & f = dblarr(3, 2) & MATHSTAT_202, 5L, s, [[0d, 2, 2], [1d, -1, 1]], 3L, 1L, u5, f")
expect "indefinite band: fatal" "IMSL Error: IMSL_SP_BDPDFAC: Fatal error: MATH_NOT_POSITIVE_DEFINITE" "$out"
out=$(flat "s = 7L & x = dblarr(2) + 9 & MATHSTAT_204, 7L, s, [1d, 2], [[1d, 1]], 2L, 0L, 0L, u7, u8, u9, u10, u11, u12, x" \
           "print, 'done', s, x")
expect "other type codes: no call, status 0" "done 0 9.0+ 9.0+" "$out"

# Arguments refused before anything is written.
# attempt STATEMENT for refused: the statement refuses, x keeps its 9s
attempt() { flat "x = dblarr(3) + 9 & f = dblarr(3, 4) + 9 & p = lonarr(3) + 9 & s = 7L" "$1" "print, 'kept', total(x), total(f), total(p)"; }
kept="kept +27\\.0+ +108\\.0+ +27\\.0+ "
refused "short band" "MATHSTAT_201, 5L, s, dblarr(3, 2), 3L, 1L, 1L, f, p, u8, u9" \
  "MATHSTAT_201: argument 2 \\(band matrix\\) must hold at least 9 elements"
refused "wrong type" "MATHSTAT_201, 5L, s, fltarr(3, 3), 3L, 1L, 1L, f, p, u8, u9" "MATHSTAT_201: argument 2 \\(band matrix\\)"
refused "short factor" "MATHSTAT_201, 5L, s, dblarr(3, 3), 3L, 1L, 1L, dblarr(3, 3), p, u8, u9" \
  "MATHSTAT_201: argument 6 \\(factor\\) must hold at least 12 elements"
refused "codiagonals beyond the order" "MATHSTAT_201, 5L, s, dblarr(3, 9), 3L, 3L, 3L, f, p, u8, u9" \
  "MATHSTAT_201: argument 4 \\(lower codiagonals\\) must be less than the order"
refused "undefined right-hand side" "MATHSTAT_204, 5L, s, u2, dblarr(3, 3), 3L, 1L, 1L, u7, u8, u9, u10, u11, u12, x" \
  "MATHSTAT_204: argument 2 \\(right-hand side\\)"
refused "solution of another type" "MATHSTAT_203, 5L, s, [1d, 2, 3], dblarr(3, 2), 3L, 1L, u6, u7, u8, fltarr(3)" \
  "MATHSTAT_203: argument 9 \\(solution\\)"
refused "pivots of another type" "MATHSTAT_204, 5L, s, [1d, 2, 3], u3, 3L, 1L, 1L, u7, 1, f, fltarr(3), u11, u12, x" \
  "MATHSTAT_204: argument 10 \\(pivots\\)"
refused "pivots out of range" "MATHSTAT_204, 5L, s, [1d, 2, 3], u3, 3L, 1L, 1L, u7, 1, f, [3L, 3, 3], u11, u12, x" \
  "IMSL_SP_BDSOL: Terminal error: MATH_ARG_OUT_OF_DOMAIN: The pivot 1 of the factor is not between 1 and 2"
refused "short solution of cg" "MATHSTAT_205, 5L, s, 'bf_lap', [1d, 2, 3, 4], 4L, u5, u6, u7, u8, x" \
  "MATHSTAT_205: argument 9 \\(solution\\) must hold at least 4 elements"

# The user functions.
out=$(flat "s = 7L & x = dblarr(3) & MATHSTAT_205, 5L, s, '', [1d, 2, 3], 3L, u5, u6, u7, u8, x")
expect "no product named yet" "MATHSTAT_205: argument 2 \\(product function name\\) names no user function" "$out"
out=$(flat "s = 7L & x = dblarr(3) & MATHSTAT_205, 5L, s, 'bf_fails', [1d, 2, 3], 3L, u5, u6, u7, u8, x" \
           "print, 'after', 1 + 1" \
           "s = 7L & x = dblarr(3) & MATHSTAT_206, 5L, s, 'bf_fails', [1d, 2, 3], 3L, u5, u6, u7, u8, u9, x" \
           "s = 7L & MATHSTAT_205, 5L, s, 'bf_lap', [1d, 2, 3], 3L, u5, u6, 'bf_fails', u8, x" \
           "s = 7L & MATHSTAT_205, 5L, s, 'bf_lap', [1d, 2, 3], 3L, u5, u6, u7, u8, x & print, 'solved', x, s")
expect "the error inside cg surfaces with its own text" "NO_SUCH_VARIABLE" "$out"
expect "the session continues" "after +2" "$out"
reject "the error is not an IMSL one" "IMSL Error: IMSL_SP_" "$out"
same "$(grep -o 'NO_SUCH_VARIABLE' <<<"$out" | wc -l)" "3" "cg, gmres and the preconditioner each raise it"
expect "and an empty preconditioner name leaves it out" "solved +2\\.50* +4\\.0+ +3\\.50* +0 " "$out"
out=$(flat "s = 7L & x = dblarr(4) & MATHSTAT_206, 5L, s, 'bf_nested', [1d, 0, 0, 1], 4L, u5, u6, u7, u8, u9, x" \
           "print, 'nested', x, s")
expect "a product running its own solve of another size" "nested +1\\.0+ +1\\.0+ +1\\.0+ +1\\.0+ +0 " "$out"
out=$(flat "s = 7L & x = dblarr(5) & MATHSTAT_206, 5L, s, 'bf_short', dindgen(5), 5L, u5, u6, u7, u8, u9, x" \
           "s = 7L & f = dblarr(3, 4) & p = lonarr(3) & MATHSTAT_201, 5L, s, $band, 3L, 1L, 1L, f, p, u8, u9")
expect "a product of another length" "Incorrect number of elements for user-supplied routine\\." "$out"
expect "the next call names itself" "IMSL Error: IMSL_SP_BDFAC: Fatal error" "$out"
out=$(flat "s = 7L & x = dblarr(3) & MATHSTAT_205, 5L, s, 'bf_neg', [1d, 2, 3], 3L, u5, u6, u7, u8, x")
expect "cg on a negative definite matrix" "IMSL Error: IMSL_SP_CG: Fatal error: MATH_NOT_POSITIVE_DEFINITE" "$out"
out=$(flat "s = 7L & x = dblarr(40) & it = 2L & MATHSTAT_205, 5L, s, 'bf_lap', dindgen(40), 40L, 1d-14, it, u7, u8, x" \
           "print, 'iterations', it")
expect "cg within too few iterations" "IMSL Error: IMSL_SP_CG: Fatal error: MATH_NO_CONVERGENCE" "$out"
finish

#!/usr/bin/env bash
# MATHSTAT_209/210 (band and sparse products) against scipy.sparse and
# 215-217 (matrix norms) against numpy.linalg.norm; then sparse-element
# arrays of the wrong structure, short vectors and out-of-range indices are
# refused before anything is written.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_products.py
run_cases 126

# attempt STATEMENT for refused: the statement refuses, y keeps its 9s
attempt() { flat "e = replicate({IMSL_D_SP_ELEM}, 2) & e.row = [0L, 1] & e.col = [1L, 0] & e.val = [2d, 3]" \
             "y = dblarr(2) + 9 & s = 7L" "$1" "print, 'kept', total(y)"; }
kept="kept +18\\.0+ "
refused "elements of another precision" "MATHSTAT_210, 4L, s, 2L, 2L, 2L, e, [1., 1], u7, float(y)" \
  "MATHSTAT_210: argument 5 \\(sparse matrix\\) must be an array of IMSL_F_SP_ELEM structures"
refused "not structures" "MATHSTAT_210, 5L, s, 2L, 2L, 2L, dblarr(6), [1d, 1], u7, y" \
  "MATHSTAT_210: argument 5 \\(sparse matrix\\) must be an array of IMSL_D_SP_ELEM structures"
refused "fewer elements than non-zeros" "MATHSTAT_210, 5L, s, 2L, 2L, 3L, e, [1d, 1], u7, y" \
  "MATHSTAT_210: argument 5 \\(sparse matrix\\) must hold at least 3 elements"
refused "short vector of the transposed product" "MATHSTAT_210, 5L, s, 3L, 2L, 2L, e, [1d, 1], 1, y" \
  "MATHSTAT_210: argument 6 \\(vector\\) must hold at least 3 elements"
refused "an index outside the matrix" "e[1].row = 5 & MATHSTAT_210, 5L, s, 2L, 2L, 2L, e, [1d, 1], u7, y" \
  "IMSL Error: IMSL_SP_MVMULCOORD: Terminal error: MATH_ARG_OUT_OF_DOMAIN: The element 1 lies at \\(5, 0\\)"
refused "short band" "MATHSTAT_209, 5L, s, 2L, 2L, 1L, 1L, dblarr(5), [1d, 1], y" \
  "MATHSTAT_209: argument 6 \\(band matrix\\) must hold at least 6 elements"
refused "undefined norm flag" "r = 0d & MATHSTAT_215, 5L, s, 1L, 2L, [1d, 1], u5, 0L, r & y = r" \
  "MATHSTAT_215: argument 5 \\(norm flag\\) is undefined"
out=$(flat "s = 7L & r = 0d & MATHSTAT_215, 5L, s, 1L, 2L, [3d, 4], 1L, 1L, r" "print, 'norm', r, s")
expect "both norms: a terminal error under MATRIX_NORM" \
  "IMSL Error: IMSL_MATRIX_NORM: Terminal error: MATH_ILLEGAL_OPTION_VALUE: IMSL_ONE_NORM and IMSL_INF_NORM exclude" "$out"
out=$(flat "s = 7L & r = 0d & MATHSTAT_217, 5L, s, 2L, 0L, 1L, [0d, 2, 1, 1], 0L, 0L, 1L, r" "print, 'norm', r, s")
expect "a symmetric band needs as many lower as upper codiagonals" "IMSL_MATRIX_NORM: Terminal error" "$out"
out=$(flat "s = 7L & y = dblarr(2) + 9 & MATHSTAT_209, 7L, s, 2L, 2L, 0L, 0L, [1d, 1], [1d, 1], y" "print, 'done', s, y")
expect "other type codes: no call" "done 0 9\\.0+ 9\\.0+" "$out"
finish

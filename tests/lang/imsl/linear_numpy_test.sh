#!/usr/bin/env bash
# MATHSTAT_152 (the inverse), 157/158 (factor and solve) and 193 (the SVD)
# against numpy.linalg in FLOAT, DOUBLE,
# COMPLEX and DCOMPLEX, and against LA_INVERT in the same process (two
# LAPACKs, 32- and 64-bit integers, side by side); a singular matrix raises
# the fatal error, an ill-conditioned one warns and completes.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_linear.py
run_cases 116
out=$(flat "s = 7L & r = dblarr(2, 2) & MATHSTAT_152, 5L, s, [[1d, 2], [2, 4]], 2L, r" "print, 'status', s")
expect "singular: fatal" "IMSL Error: IMSL_INV: Fatal error: MATH_SINGULAR_MATRIX: The matrix is singular" "$out"
expect "singular: status 0" "status 0" "$out"
out=$(flat "h = 1d / (dindgen(14) # replicate(1d, 14) + replicate(1d, 14) # dindgen(14) + 1)" \
           "s = 7L & r = dblarr(14, 14) & MATHSTAT_152, 5L, s, h, 14L, r & print, 'done', s")
expect "ill-conditioned: a warning" "IMSL Error: IMSL_INV: Warning: MATH_ILL_CONDITIONED" "$out"
expect "and the call completes" "done 0" "$out"
out=$(flat "s = 7L & f = dblarr(2, 2) & MATHSTAT_157, 5L, s, [[1d, 2], [2, 1]], f, 2L, u5, u6, u7, u8, u9, 1L")
expect "Cholesky of an indefinite matrix: fatal" "IMSL Error: IMSL_CHFAC: Fatal error: MATH_NOT_POSITIVE_DEFINITE" "$out"
out=$(flat "s = 7L & f = dcomplexarr(2, 2) & MATHSTAT_157, 9L, s, dcomplexarr(2, 2), f, 2L, u5, u6, u7, u8, u9, 2L")
expect "no complex non-negative definite solver" "MATHSTAT_157: argument 10 \\(selector\\) 2 has no complex solver" "$out"
out=$(flat "s = 7L & x = dblarr(2) & MATHSTAT_158, 5L, s, [1d, 2], u3, 2L, u5, [7L, 1], dblarr(2, 2), u8, u9, u10, 0L, x")
expect "pivots out of range refused" "IMSL_LUSOL: Terminal error: MATH_ARG_OUT_OF_DOMAIN: The pivot 1 of the factor is not between 1 and 2" "$out"
finish

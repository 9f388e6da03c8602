#!/usr/bin/env bash
# MATHSTAT_133 (general, symmetric, Hermitian), 134 (generalised symmetric)
# and 222 (generalised) against numpy.linalg and scipy.linalg in the four
# precisions; then the failures: a second matrix that is not positive
# definite, a range given to the general solver, and arguments refused
# before anything is written.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_eigen.py
run_cases 110

out=$(flat "s = 7L & ev = dblarr(2) & MATHSTAT_134, 5L, s, [[1d, 0], [0, 1]], [[1d, 2], [2, 1]], 2L, u5, ev" \
           "print, 'status', s")
expect "indefinite second matrix: fatal" "IMSL Error: IMSL_EIGSYMGEN: Fatal error: MATH_NOT_POSITIVE_DEFINITE" "$out"
expect "and status 0" "status 0" "$out"
out=$(flat "s = 7L & ev = dcomplexarr(2) & MATHSTAT_133, 5L, s, [[1d, 0], [0, 1]], 2L, u4, 0d, 1d, u7, u8, ev")
expect "a range for the general solver is an unknown option" "IMSL Error: IMSL_EIG: Terminal error: MATH_UNKNOWN_OPTION" "$out"
# attempt STATEMENT for refused: refused, ev keeps its 9s
attempt() { flat "ev = dcomplexarr(2) + 9 & s = 7L" "$1" "print, 'kept', total(abs(ev))"; }
kept="kept +18\\.0+ "
refused "real eigenvalues of a general matrix" "MATHSTAT_133, 5L, s, [[1d, 0], [0, 1]], 2L, u4, u5, u6, u7, u8, dblarr(2)" \
  "MATHSTAT_133: argument 9 \\(eigenvalues\\) must be of type DCOMPLEX"
refused "short matrix" "MATHSTAT_133, 5L, s, [1d, 0, 0], 2L, u4, u5, u6, u7, u8, ev" \
  "MATHSTAT_133: argument 2 \\(matrix\\) must hold at least 4 elements"
refused "short eigenvectors" "MATHSTAT_133, 5L, s, [[1d, 0], [0, 1]], 2L, u4, u5, u6, u7, dcomplexarr(3), ev" \
  "MATHSTAT_133: argument 8 \\(eigenvectors\\) must hold at least 4 elements"
refused "a range without its upper end" "MATHSTAT_133, 5L, s, [[1d, 0], [0, 1]], 2L, 1, 0d, u6, u7, u8, dblarr(2)" \
  "MATHSTAT_133: argument 6 \\(upper end of the range\\) is required with argument 5"
refused "beta of a real pair is real" "MATHSTAT_222, 5L, s, [[1d, 0], [0, 1]], [[1d, 0], [0, 1]], 2L, ev, dcomplexarr(2), u7" \
  "MATHSTAT_222: argument 6 \\(beta\\) must be of type DOUBLE"
refused "second matrix of another type" "MATHSTAT_134, 5L, s, [[1d, 0], [0, 1]], [[1., 0], [0, 1]], 2L, u5, dblarr(2)" \
  "MATHSTAT_134: argument 3 \\(second matrix\\) must be of type DOUBLE"
refused "type code 7: no call" "MATHSTAT_133, 7L, s, [[1d, 0], [0, 1]], 2L, u4, u5, u6, u7, u8, ev & if s ne 0 then print, 'status', s" \
  "kept"
finish

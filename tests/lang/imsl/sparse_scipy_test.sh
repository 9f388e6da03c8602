#!/usr/bin/env bash
# MATHSTAT_207/208 (sparse LU) against scipy.sparse.linalg.spsolve and splu,
# 211/212 (sparse Cholesky, Hermitian for the complex types) against a dense
# Cholesky solve, in all four precisions, factors handed
# back; then singular and indefinite matrices, bad factors handed back and
# argument checks, each refused before anything is written.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_sparse.py
run_cases 240

u() { local i s=""; for ((i = $1; i <= $2; i++)); do s+="u$i, "; done; printf '%s' "$s"; }
# The 2 by 2 matrix [[2, 1], [1, 3]] (lower triangle for the Cholesky calls).
setup="e = replicate({IMSL_D_SP_ELEM}, 3) & e.row = [0L, 1, 1] & e.col = [0L, 0, 1] & e.val = [2d, 1, 3]"
lu() { printf 'MATHSTAT_208, 5L, s, %s, %s, 2L, %s, %s c, f, r, q, %s %s, %s, %s, %s, x' "$1" "$2" "$3" "$(u 6 16)" "$(u 21 25)" "$4" "$5" "$6" "$7"; }
pd() { printf 'MATHSTAT_212, 5L, s, %s, e, 2L, 3L, %s %s, %s, x' "$1" "$(u 6 12)" "$2" "$3"; }
# attempt STATEMENT for refused: the statement refuses, x keeps its 9s
attempt() { flat "$setup" "x = dblarr(2) + 9 & s = 7L & c = 0L & f = 0 & r = 0 & q = 0" "$1" "print, 'kept', total(x)"; }
kept="kept +18\\.0+ "
refused "singular matrix" "e.val = [1d, 2, 4] & e.row = [0L, 1, 1] & e.col = [0L, 0, 1] & e[2].col = 0 & $(lu '[1d, 1]' e 3L u26 u27 u28 u29)" \
  "IMSL Error: IMSL_SP_LUSOL: Fatal error: MATH_SINGULAR_MATRIX: The matrix is structurally or numerically singular"
refused "numerically singular" "e = replicate({IMSL_D_SP_ELEM}, 4) & e.row = [0L, 1, 1, 0] & e.col = [0L, 0, 1, 1] & e.val = [1d, 2, 4, 2] & $(lu '[1d, 1]' e 4L u26 u27 u28 u29)" \
  "MATH_SINGULAR_MATRIX"
refused "not positive definite" "e.val = [1d, 3, 1] & $(pd '[1d, 1]' 0L "$(u 14 18) u19")" \
  "IMSL Error: IMSL_SP_PDSOL: Fatal error: MATH_NOT_POSITIVE_DEFINITE: The matrix is not positive definite"
refused "an element above the diagonal" "e[1].row = 0 & e[1].col = 1 & $(pd '[1d, 1]' 0L "$(u 14 18) u19")" \
  "IMSL_SP_PDSOL: Terminal error: MATH_ARG_OUT_OF_DOMAIN: The element 1 lies at \\(0, 1\\), above the diagonal"
refused "an index outside the matrix" "e[2].row = 7 & $(lu '[1d, 1]' e 3L u26 u27 u28 u29)" \
  "MATH_ARG_OUT_OF_DOMAIN: The element 2 lies at \\(7, 1\\), outside the 2 by 2 matrix"
refused "elements of another precision" "$(lu '[1d, 1]' 'float(1)' 3L u26 u27 u28 u29)" \
  "MATHSTAT_208: argument 3 \\(sparse matrix\\) must be an array of IMSL_D_SP_ELEM structures"
refused "fewer elements than non-zeros" "$(lu '[1d, 1]' e 4L u26 u27 u28 u29)" \
  "MATHSTAT_208: argument 3 \\(sparse matrix\\) must hold at least 4 elements"
refused "short right-hand side" "$(lu '[1d]' e 3L u26 u27 u28 u29)" \
  "MATHSTAT_208: argument 2 \\(right-hand side\\) must hold at least 2 elements"
refused "solution of another type" "x2 = fltarr(2) & MATHSTAT_208, 5L, s, [1d, 1], e, 2L, 3L, $(u 6 16) c, f, r, q, $(u 21 29) x2" \
  "MATHSTAT_208: argument 30 \\(solution\\)"
refused "undefined factor count" "MATHSTAT_208, 5L, s, [1d, 1], e, 2L, 3L, $(u 6 16) u17, f, r, q, $(u 21 29) x" \
  "MATHSTAT_208: argument 17 \\(factor count\\) is undefined"
# Factors handed back are checked whole before use.
getlu="MATHSTAT_207, 5L, s, e, 2L, 3L, $(u 5 15) c, f, r, q, $(u 20 23) u24"
refused "LU factor: an ordering that is no permutation" "$getlu & r[1] = r[0] & $(lu '[1d, 1]' e c 1 f r q)" \
  "IMSL_SP_LUSOL: Terminal error: MATH_ILLEGAL_OPTION_VALUE: The orderings of the factor handed back are not permutations"
refused "LU factor: a zero pivot" "$getlu & f[where(f.row eq f.col)].val = 0 & $(lu '[1d, 1]' e c 1 f r q)" \
  "IMSL_SP_LUSOL: Fatal error: MATH_SINGULAR_MATRIX: The factor handed back has no usable pivot in column"
refused "LU factor: an element outside" "$getlu & f[0].col = 9 & $(lu '[1d, 1]' e c 1 f r q)" \
  "The factor's element 0 lies at \\(.*, 9\\), outside the 2 by 2 matrix"
refused "LU factor: fewer elements than its count" "$getlu & $(lu '[1d, 1]' e 'c + 1' 1 f r q)" \
  "MATHSTAT_208: argument 27 \\(factor\\) must hold at least"
refused "LU factor: short ordering" "$getlu & $(lu '[1d, 1]' e c 1 f '[0L]' q)" \
  "MATHSTAT_208: argument 28 \\(factor row ordering\\) must hold at least 2 elements"
getpd="MATHSTAT_211, 5L, s, e, 2L, 3L, c, p6, p7, p8, p9, p10, p11, $(u 12 20) u21"
refused "Cholesky factor: a column start past the rows" "$getpd & p6[2] = 5 & p7[2] = 5 & $(pd '[1d, 1]' 1L 'p6, p7, p8, p9, p10, p11')" \
  "IMSL_SP_PDSOL: Terminal error: MATH_ILLEGAL_OPTION_VALUE: The factor's column starts reach past its arrays"
refused "Cholesky factor: a row above the diagonal" "$getpd & p10[0] = 0 & $(pd '[1d, 1]' 1L 'p6, p7, p8, p9, p10, p11')" \
  "The factor's rows are not increasing below the diagonal"
refused "Cholesky factor: a zero diagonal" "$getpd & p9[1] = 0 & $(pd '[1d, 1]' 1L 'p6, p7, p8, p9, p10, p11')" \
  "MATH_NOT_POSITIVE_DEFINITE: The factor handed back has no positive diagonal in column 1"
refused "Cholesky factor: a bad ordering" "$getpd & p8[0] = 1 & p8[1] = 1 & $(pd '[1d, 1]' 1L 'p6, p7, p8, p9, p10, p11')" \
  "The factor's ordering is not a permutation"
refused "Cholesky factor: short diagonal" "$getpd & $(pd '[1d, 1]' 1L 'p6, p7, p8, [1d], p10, p11')" \
  "MATHSTAT_212: argument 17 \\(factor diagonal\\) must hold at least 2 elements"
# A flag other than 1 hands no factor back: arguments 14 to 19 are not read.
out=$(flat "$setup" "s = 7L & x = dblarr(2) & $(pd '[3d, 4]' 2L "'a', 'b', 'c', 'd', 'e', 'f'")" "print, 'x', x, s")
expect "flag 2: no factor read" "x 1\\.0+ 1\\.0+ 0 " "$out"
# 207 without argument 17 counts the factor's entries (L below, U on and above
# the diagonal: 3 for the lower triangular setup matrix) but returns none.
out=$(flat "$setup" "s = 7L & c = 0L & MATHSTAT_207, 5L, s, e, 2L, 3L, $(u 5 15) c, u17, r, q, $(u 20 23) u24" "help, c, r" "print, 'count', c")
expect "no factor asked: count only" "count +3 " "$out"
expect "no factor asked: no orderings" "R +UNDEFINED" "$out"
# Elements of the factor come back as the structure of the precision; ROW
# and COL read back as LONG (DCOMPLEX elements are 24 bytes).
for t in "4L IMSL_F_SP_ELEM 2., 4" "9L IMSL_Z_SP_ELEM dcomplex(2, 1), 4"; do
  set -- $t
  out=$(flat "e = replicate({$2}, 2) & e.row = [0L, 1] & e.col = [0L, 1] & e.val = [$3 $4]" \
    "s = 7L & c = 0L & f = 0 & MATHSTAT_207, $1, s, e, 2L, 2L, $(u 5 15) c, f, r, q, $(u 20 23) u24" \
    "help, f, /structure" "print, 'rows', f.row, size(f.row, /type), n_tags(f[0], /length)")
  expect "$2 factor elements" "$2" "$out"
  want=12; [ "$1" = 9L ] && want=24
  expect "$2: rows read back as LONG, element size" "rows +0 +1 +3 +$want " "$out"
done
# Other type codes call nothing.
out=$(flat "$setup" "s = 7L & x = dblarr(2) + 9 & MATHSTAT_212, 7L, s, [1d, 1], e, 2L, 3L, $(u 6 12) 0L, $(u 14 19) x" "print, 'done', s, x")
expect "type code 7: no call" "done 0 9\\.0+ 9\\.0+" "$out"
finish

#!/usr/bin/env bash
# Quadrature and derivatives of the numerical kit against SciPy on the same
# problems: MATHSTAT_150 with each of its ten methods and each weight or
# interval kind against scipy.integrate.quad (weights, points) and dblquad,
# MATHSTAT_219 with each order against closed forms. Then the argument
# checks (refused before anything is written), an integrand whose error
# surfaces with its own text while the session goes on, and a first call
# that names no function.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_quad.py
run_cases 58

# A first call with an empty name has no function to call.
out=$(session "s = 7L & r = 5d & MATHSTAT_219, 5L, s, '', 1d, 0.1d, 1d-8, 1L, r" "print, s, r")
expect "empty first name refused" "argument 2 \(function name\) names no user function" "$out"
expect "nothing written" "^ +7 +5.0" "$out"

cat >"$work/args.pro" <<'PRO'
function qa_f, x
  return, x^2
end
function qa_bad, x
  message, 'the integrand gave up at ' + strtrim(fix(x gt 0), 2)
end
function qa_sum, x
  return, total(x^2)
end
function qa_two, x
  return, [x, x]
end
PRO
tail='1d-8, e, 1d-8, u22, u23, u24, u25, 100L, u27, nev, nsb, u30, u31'
pre="s = 7L & r = 5d & e = 5d & nev = 5L & nsb = 5L & rf = 5.0"
out=$(session ".compile $work/args.pro" \
  "$pre & MATHSTAT_150, 5L, s, 'qa_f', 0d, 1d, u5, u6, u7, u8, u9, u10, u11, u12, u13, u14, u15, u16, u17, u18, $tail, u32, u33, u34, u35, 0L, rf" \
  "print, 'A', s, r, e, nev" \
  "$pre & MATHSTAT_150, 5L, s, 'qa_f', 0d, 1d, u5, u6, u7, u8, u9, u10, u11, u12, u13, u14, u15, u16, u17, u18, $tail, [0.5d], 2L, u34, u35, 2L, r" \
  "print, 'B', s, r, e, nev" \
  "$pre & MATHSTAT_150, 5L, s, 'qa_f', 0d, 1d, u5, u6, u7, u8, u9, u10, u11, u12, u13, u14, u15, u16, u17, u18, 1d-8, e, 1d-8, u22, u23, u24, u25, 100L, u27, 1d, nsb, u30, u31, u32, u33, u34, u35, 0L, r" \
  "print, 'C', s, r, e, nev" \
  "$pre & MATHSTAT_150, 5L, s, 'qa_f', 0d, u4, u5, u6, u7, u8, u9, u10, u11, u12, u13, u14, u15, u16, u17, u18, $tail, u32, u33, u34, u35, 0L, r" \
  "print, 'D', s, r, e, nev" \
  "$pre & MATHSTAT_150, 5L, s, 'qa_f', 0d, 1d, u5, 3d, u7, u8, u9, u10, u11, u12, u13, u14, u15, u16, u17, 1L, $tail, u32, u33, u34, u35, 6L, r" \
  "print, 'E', s, r, e, nev" \
  "$pre & MATHSTAT_150, 5L, s, 'qa_f', 0d, 1d, u5, u6, u7, u8, u9, 'qa_f', '', u12, u13, u14, u15, u16, u17, u18, $tail, u32, u33, u34, u35, 9L, r" \
  "print, 'F', s, r, e, nev" \
  "$pre & MATHSTAT_219, 5L, s, 'qa_f', 1.0, 0.1d, 1d-8, 1L, r" \
  "print, 'G', s, r" \
  "$pre & MATHSTAT_150, 5L, s, 'qa_bad', 0d, 1d, u5, u6, u7, u8, u9, u10, u11, u12, u13, u14, u15, u16, u17, u18, $tail, u32, u33, u34, u35, 0L, r" \
  "print, 'H', s, r, e, nev" \
  "$pre & MATHSTAT_219, 5L, s, 'qa_two', 1d, 0.1d, 1d-8, 1L, r" \
  "print, 'I', s, r" \
  "$pre & MATHSTAT_151, 5L, s, 'qa_sum', [0d], [1d, 1], 2L, u6, [1d-8], e, [1d-8], r" \
  "print, 'K', s, r, e" \
  "$pre & MATHSTAT_401, 5L, s, 'qa_sum', [0d, 0], [1d, 1], 2L, u6, [1d-8], e, [1d-8], [7.0], u11, r" \
  "print, 'L', s, r, e" \
  "$pre & MATHSTAT_151, 5L, s, 'qa_bad', [0d, 0], [1d, 1], 2L, u6, [1d-8], e, [1d-8], r" \
  "print, 'M', s, r, e" \
  "$pre & MATHSTAT_401, 5L, s, 'qa_bad', [0d, 0], [1d, 1], 2L, u6, [1d-8], e, [1d-8], u10, u11, r" \
  "print, 'N', s, r, e" \
  "$pre & MATHSTAT_151, 5L, s, 'qa_two', [0d, 0], [1d, 1], 2L, u6, [1d-8], e, [1d-8], r" \
  "print, 'O', s, r, e" \
  "$pre & MATHSTAT_219, 5L, s, 'qa_f', 1d, 0.1d, 1d-8, 1L, r" \
  "print, 'J', s, r" \
  "$pre & MATHSTAT_151, 5L, s, 'qa_sum', [0d, 0], [1d, 1], 2L, u6, [1d-8], e, [1d-8], r" \
  "print, 'P', s, r" \
  "s = 7L & wt = dblarr(3) & pt = dblarr(2) & MATHSTAT_148, 5L, s, 3L, wt, pt, 0L, 0L, 0L, 0L, u9, u10, u11, u12, u13, u14" \
  "print, 'Q', s, wt" \
  "s = 7L & wt = dblarr(3) & pt = dblarr(3) & MATHSTAT_148, 5L, s, 3L, wt, pt, 0L, 0L, 0L, 0L, 2L, [0.5d], u11, u12, u13, u14" \
  "print, 'R', s, wt")
expect "wrong result type" "argument 37 \(integral\) must be of type DOUBLE" "$out"
expect "short singular points" "argument 32 \(singular points\) must hold at least 2" "$out"
expect "wrong count type" "argument 28 \(evaluations\) must be of type LONG" "$out"
expect "undefined limit" "argument 4 \(upper limit\) is undefined" "$out"
expect "undefined cycle count" "argument 24 \(maximum cycles\) is undefined" "$out"
expect "second name checked" "argument 11 \(function name\) names no user" "$out"
expect "float point in double call" "argument 3 \(point\) must be of type DOUBLE" "$out"
for row in A B C D E F; do
  expect "row $row untouched" "^$row +7 +5.0+ +5.0+ +5$" "$out"
done
expect "row G untouched" "^G +7 +5.0+$" "$out"
expect "integrand error surfaces" "the integrand gave up at 1" "$out"
reject "no library text for it" "IMSL Error: IMSL_INTFCN" "$out"
expect "row H untouched" "^H +7 +5.0+ +5.0+ +5$" "$out"
expect "two-element result refused" "% .*(element|scalar)" "$out"
expect "row I untouched" "^I +7 +5.0+$" "$out"
expect "session goes on" "^J +0 +2.0+$" "$out"
expect "short lower limits" "argument 3 \(lower limits\) must hold at least 2" "$out"
expect "float base" "argument 10 \(base\) must be of type LONG" "$out"
for row in K L M N O; do
  expect "row $row untouched" "^$row +7 +5.0+ +5.0+$" "$out"
done
expect "cubature integrand error surfaces" "% QA_BAD: the integrand gave up at 1" "$out"
expect "two-element result of f(x) refused" "Incorrect number of elements for user-supplied routine" "$out"
expect "short points" "argument 4 \(points\) must hold at least 3" "$out"
expect "Jacobi needs beta" "argument 11 \(beta\) is undefined" "$out"
expect "rows Q and R untouched" "^Q +7 +0.0+ +0.0+ +0.0+$" "$out"
expect "row R untouched" "^R +7 +0.0+ +0.0+ +0.0+$" "$out"
expect "n-variable session goes on" "^P +0 +0.6666666[67]$" "$out"
reject "sanitizer clean" "Sanitizer" "$out"
finish

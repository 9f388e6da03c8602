#!/usr/bin/env bash
# Chi-squared goodness of fit (MATHSTAT_118) against distribution functions
# written in the language, checked against scipy.stats.chisquare; then the
# callback guard and the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
/usr/bin/python3 -W ignore "$here/stat_tests_chisq_make.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' '!quiet = 1' ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% [^L]" "$out"
expect "every case ran" "CASES +7$" "$out"

cat >"$work/cdfs.pro" <<'PRO'
function cdf_norm, x
  return, 0.5d * (1 + erf(x / sqrt(2d)))
end
function cdf_bad, x
  message, 'no such distribution here'
end
function cdf_two, x
  return, 2d
end
function cdf_down, x
  return, x lt 0 ? 0.9d : 0.1d
end
function cdf_unif, x
  return, x lt 0 ? 0d : (x gt 1 ? 1d : x)
end
PRO
defs=(".compile $work/cdfs.pro")
# call <function> <ncat> <data> <n> <cutpoints or nix for equal cells> <estimated>
call() {
  local cut=$5 eq=nix
  [ "$cut" = nix ] && cut="dblarr($2 - 1)" eq=1L
  flat "${defs[@]}" "s = 7L & pv = -1d" \
       "MATHSTAT_118, 5L, s, '$1', $2, $3, $4, nix, nix, $6, nix, $eq, nix, nix, nix, nix, nix, $cut, pv" \
       "print, 'S', s, ' PV', pv"
}
x='[-1.2d, -0.3, 0.1, 0.4, 0.8, 1.5, -0.7, 0.2]'
out=$(call cdf_bad 4L "$x" 8L nix nix)
expect "the function's own error surfaces" "no such distribution here" "$out"
expect "the call stops there" "S +7 +PV +-1.0+ *$" "$out"
out=$(flat "${defs[@]}" "s = 7L & pv = -1d" \
  "MATHSTAT_118, 5L, s, 'cdf_bad', 4L, $x, 8L, nix, nix, nix, nix, 1L, nix, nix, nix, nix, nix, dblarr(3), pv" \
  "print, 'AFTER', 1 + 1")
expect "the session goes on" "AFTER +2" "$out"
out=$(call cdf_two 4L "$x" 8L nix nix)
expect "a value outside [0, 1]" "answered 2 at .*its values must lie in \[0, 1\]" "$out"
out=$(call cdf_down 3L "$x" 8L '[-1d, 1]' nix)
expect "a decreasing function" "decreases between two cutpoints" "$out"
out=$(call cdf_norm 3L "$x" 8L nix 2L)
expect "no degree of freedom left" "degrees of freedom.*must be at least 1" "$out"
out=$(call cdf_unif 3L '[0.1d, 0.2, 0.3]' 3L '[0.5d, 2]' nix)
expect "an empty expected cell" "expected count 0" "$out"
out=$(call cdf_norm 3L "$x" 8L '[1d, 0]' nix)
expect "cutpoints not increasing" "must be finite and increasing" "$out"
out=$(call cdf_norm 3L "$x" 9L nix nix)
expect "too few observations given" "argument 4 \(observations\) must hold at least 9 elements" "$out"
out=$(call cdf_norm 3L "$x" 8L '[1d]' nix)
expect "too few cutpoints" "argument 16 \(cutpoints\) must hold at least 2 elements" "$out"
out=$(call cdf_norm 3L "$x" 8L nix 1.0)
expect "estimated count of another type" "argument 8 \(parameters estimated\) must be a LONG scalar" "$out"
out=$(flat "${defs[@]}" "s = 7L & pv = -1d & c = dblarr(2)" \
  "MATHSTAT_118, 5L, s, 'cdf_unif', 3L, [0.1d, 0.5, 0.9], 3L, nix, -1d, nix, 2d, 1L, nix, nix, nix, nix, nix, c, pv" "print, 'CUT', c")
expect "cutpoints searched inside the bounds" "CUT +0.333333+ +0.666666+" "$out"
out=$(flat "${defs[@]}" "s = 7L & pv = -1d & c = dblarr(2)" \
  "MATHSTAT_118, 5L, s, 'cdf_unif', 3L, [0.1d, 0.5, 0.9], 3L, nix, 0.5d, nix, 0.6d, 1L, nix, nix, nix, nix, nix, c, pv")
expect "bounds that do not hold the cells" "does not reach a cell probability" "$out"
out=$(flat "${defs[@]}" "s = 7L & pv = -1d" \
  "MATHSTAT_118, 5L, s, 'cdf_norm', 4L, $x, 8L, nix, nix, nix, nix, 1L, nix, nix, nix, nix, nix, dblarr(3), pv" \
  "p1 = pv & MATHSTAT_118, 5L, s, '', 4L, $x, 8L, nix, nix, nix, nix, 1L, nix, nix, nix, nix, nix, dblarr(3), pv" \
  "print, 'SAME', p1 eq pv, s")
expect "an empty name reuses the last function" "SAME +1 +0" "$out"
finish

#!/usr/bin/env bash
# Frequency tables (MATHSTAT_144) against numpy on the same data, then the
# argument checks (refused before the table is written) and the layer's
# refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_freqtable.py
run_cases 24
# call <arguments 2 to 10> <table>
call() {
  flat "s = 7L & r = $2 & r[*] = -9 & MATHSTAT_144, 5L, s, $1, r" "print, 'STATUS', s, 'UNTOUCHED', min(r eq -9)"
}
x='[1d, 2, 3, 4, 5, 6]'
out=$(call "$x, 3L, nix, nix, 6L, nix, nix, nix, nix" 'dblarr(2)')
expect "table too small" 'argument 11 \(table\) must hold at least 3 elements.*STATUS +7 *UNTOUCHED +1' "$out"
out=$(call "$x, 0L, nix, nix, 6L, nix, nix, nix, nix" 'dblarr(2)')
expect "no intervals" 'argument 3 \(first count\) must be positive.*UNTOUCHED +1' "$out"
out=$(call "$x, 3L, nix, nix, 7L, nix, nix, nix, nix" 'dblarr(3)')
expect "more observations than data" 'argument 2 \(first variable\) must hold at least 7 elements.*UNTOUCHED +1' "$out"
out=$(call "$x, 3L, nix, nix, 6L, nix, [2d], nix, nix" 'dblarr(3)')
expect "short cutpoints" 'argument 8 \(cutpoints\) must hold at least 2 elements.*UNTOUCHED +1' "$out"
out=$(call "$x, 2L, $x, 2L, 6L, nix, nix, [1d, 1], nix" 'dblarr(4)')
expect "bounds without their partner" 'argument 10 \(upper bounds\) is undefined.*UNTOUCHED +1' "$out"
out=$(call "$x, 2L, $x, 2L, 6L, nix, nix, [1d], [4d, 4]" 'dblarr(4)')
expect "two-way bounds of one element" 'argument 9 \(lower bounds\) must hold at least 2 elements.*UNTOUCHED +1' "$out"
out=$(call "$x, 2L, float($x), 2L, 6L, nix, nix, nix, nix" 'dblarr(4)')
expect "second variable of another type" 'argument 4 \(second variable\) must be of type DOUBLE' "$out"
out=$(call "$x, 3L, nix, nix, 6L, [1d, 2, 3], [2d, 3], nix, nix" 'dblarr(3)')
expect "marks and cutpoints together" 'IMSL_FREQTABLE: Terminal error: STAT_ARG_OUT_OF_DOMAIN: At most one of class marks, cutpoints and known bounds' "$out"
out=$(call "$x, 3L, nix, nix, 6L, nix, [4d, 3], nix, nix" 'dblarr(3)')
expect "decreasing cutpoints" 'The cutpoints must not decrease' "$out"
out=$(call "$x, 3L, nix, nix, 6L, [1d, 1, 3], nix, nix, nix" 'dblarr(3)')
expect "marks that do not increase" 'The class marks must increase' "$out"
out=$(call "$x, 2L, nix, nix, 6L, nix, nix, 1d, 4d" 'dblarr(3)')
expect "known bounds need three intervals" 'Known bounds need at least three intervals' "$out"
out=$(call "$x, 3L, nix, nix, 6L, nix, nix, 5d, 4d" 'dblarr(3)')
expect "bounds in the wrong order" 'a lower bound below the upper' "$out"
finish

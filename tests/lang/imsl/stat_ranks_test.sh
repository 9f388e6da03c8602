#!/usr/bin/env bash
# Ranks and scores (MATHSTAT_183) against scipy.stats on data with ties,
# missing values and a fuzz, then the argument checks and the layer's
# refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_ranks.py
run_cases 109
# call <data> <n> <switches> <fuzz> <output>
call() {
  flat "s = 7L & r = $5 & r[*] = -9 & MATHSTAT_183, 5L, s, $1, $2, $3, $4, r" \
       "print, 'STATUS', s, 'UNTOUCHED', min(r eq -9)"
}
z='0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L'
out=$(call '[3d, 1, 2]' 3L "$z" 0d 'dblarr(2)')
expect "output too small" 'argument 15 \(ranks\) must hold at least 3 elements.*STATUS +7 *UNTOUCHED +1' "$out"
out=$(call '[3d, 1, 2]' 4L "$z" 0d 'dblarr(4)')
expect "data too short" 'argument 2 \(data\) must hold at least 4 elements.*UNTOUCHED +1' "$out"
out=$(call '[3d, 1, 2]' 3L "nix, ${z#0L, }" 0d 'dblarr(3)')
expect "a switch not given" 'argument 4 \(switch\) is undefined.*UNTOUCHED +1' "$out"
out=$(call '[3d, 1, 2]' 3L "$z" 0.0 'dblarr(3)')
expect "fuzz of another type" 'argument 14 \(fuzz\) must be of type DOUBLE.*UNTOUCHED +1' "$out"
out=$(call '[3d, 1, 2]' 3L '0L, 0L, 0L, 1L, 1L, 0L, 0L, 0L, 0L, 0L' 0d 'dblarr(3)')
expect "two ways of ranking ties" 'IMSL_RANKS: Terminal error: STAT_ARG_OUT_OF_DOMAIN: At most one way of ranking ties' "$out"
out=$(call '[3d, 1, 2]' 3L '0L, 2L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 1L' 0d 'dblarr(3)')
expect "two kinds of score (a switch counts by being non-zero)" 'At most one way of ranking ties and one kind of score' "$out"
out=$(call '[3d, 1, 2]' 3L "$z" -1d 'dblarr(3)')
expect "negative fuzz" 'The fuzz must not be negative' "$out"
out=$(call '[3d, 1, 2]' 0L "$z" 0d 'dblarr(3)')
expect "no observations" 'The number of observations must be positive' "$out"
out=$(flat "s = 7L & r = fltarr(3) & MATHSTAT_183, 4L, s, [3.0, 1, 2], 3L, $z, 0.0, r & print, 'R', r, s")
expect "single precision" 'R +3.0+ +1.0+ +2.0+ +0' "$out"
finish

#!/usr/bin/env bash
# MATHSTAT_140 (real, complex, 2-D complex, sine and cosine transforms,
# both directions, with and without initialisation blocks from 141) against
# numpy.fft and scipy.fft dst/dct type 1; then the blocks' own format, the
# type codes that select no transform, blocks refused for another transform,
# and arguments refused before anything is written.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_fft.py
run_cases 60

# The block: our header (magic, kind, element size, n), the rest zero; the
# complex block of 16 points holds 79 elements of 8 bytes.
out=$(flat "s = 7L & b = lonarr(150) - 1 & MATHSTAT_141, 9L, s, 16L, 70L, 0L, b" \
           "print, 'head', s, b[0:3], total(b[4:139] eq 0), total(b[140:*] eq -1)")
expect "complex block: 560 bytes, our header" "head 0 1413896011 4 8 16 136\\.0+ 10\\.0+" "$out"
out=$(flat "s = 7L & b = fltarr(10) + 9 & MATHSTAT_141, 6L, s, 4L, 10L, 1L, b & print, 'none', s, total(b)")
expect "sine block of a complex code: nothing copied" "none 0 90\\.0+" "$out"
out=$(flat "s = 7L & b = fltarr(10) + 9 & MATHSTAT_141, 4L, s, 4L, 10L, 3L, b & print, 'saved', s" \
           "save, b, file='$work/b.sav' & b = 0 & restore, '$work/b.sav'" \
           "q = fltarr(4) & MATHSTAT_140, 4L, s, [1., 2, 3, 4], 4L, u4, 1L, b, u7, 0L, q & print, 'after', s, q")
expect "a block survives a save and restore" "saved 0 .*after 0 +10\\.0+ +-2\\.0+ +2\\.0+ +-2\\.0+" "$out"
out=$(flat "s = 7L & q = complexarr(3) + 9 & MATHSTAT_140, 6L, s, complexarr(3), 3L, u4, 1L, u6, u7, 1L, q" \
           "print, 'nocall', s, total(float(q))")
expect "sine of a complex code: no call, status 0" "nocall 0 +27\\.0+" "$out"
out=$(flat "s = 7L & b = dblarr(30) & MATHSTAT_141, 5L, s, 5L, 30L, 1L, b" \
           "q = dblarr(5) + 9 & MATHSTAT_140, 5L, s, dblarr(5), 5L, u4, 1L, b, u7, 2L, q" "print, 'kept', s, total(q)")
expect "a sine block for a cosine transform" \
  "IMSL_FFTCOMP: Terminal error: MATH_ILLEGAL_OPTION_VALUE: The initialisation block was not made for this transform of length 5" "$out"
expect "the status is 0 after the error" "kept 0 +45\\.0+" "$out"
out=$(flat "s = 7L & q = dblarr(1) & MATHSTAT_140, 5L, s, [1d], 1L, u4, 1L, u6, u7, 2L, q")
expect "cosine of one point" "IMSL_FFTCOMP: Terminal error: MATH_ARG_OUT_OF_DOMAIN" "$out"

# attempt STATEMENT for refused: the statement refuses, q keeps its 9s
attempt() { flat "q = dblarr(4) + 9 & s = 7L" "$1" "print, 'kept', total(q)"; }
kept="kept +36\\.0+ "
refused "short data" "MATHSTAT_140, 5L, s, [1d, 2], 4L, u4, 1L, u6, u7, 0L, q" \
  "MATHSTAT_140: argument 2 \\(data\\) must hold at least 4 elements"
refused "data of another type" "MATHSTAT_140, 5L, s, [1., 2, 3, 4], 4L, u4, 1L, u6, u7, 0L, q" "MATHSTAT_140: argument 2 \\(data\\)"
refused "short result" "MATHSTAT_140, 5L, s, dblarr(5), 5L, u4, 1L, u6, u7, 0L, q" "MATHSTAT_140: argument 9 \\(result\\)"
refused "result of another type" "MATHSTAT_140, 4L, s, fltarr(4), 4L, u4, 1L, u6, u7, 0L, q" "MATHSTAT_140: argument 9 \\(result\\)"
refused "undefined data" "MATHSTAT_140, 5L, s, u2, 4L, u4, 1L, u6, u7, 0L, q" "MATHSTAT_140: argument 2 \\(data\\)"
refused "zero length" "MATHSTAT_140, 5L, s, q, 0L, u4, 1L, u6, u7, 0L, q" "MATHSTAT_140: argument 3 \\(first dimension\\) must be positive"
refused "dimension 3" "MATHSTAT_140, 5L, s, q, 4L, u4, 3L, u6, u7, 0L, q" "MATHSTAT_140: argument 5 \\(dimension\\) must be 1 or 2"
refused "2-D without second length" "MATHSTAT_140, 9L, s, q, 2L, u4, 2L, u6, u7, 0L, q" "MATHSTAT_140: argument 4 \\(second dimension\\)"
refused "2-D real" "MATHSTAT_140, 5L, s, q, 2L, 2L, 2L, u6, u7, 0L, q" "MATHSTAT_140: argument 5 \\(dimension\\) must be 1 for a real"
refused "short block" "MATHSTAT_140, 5L, s, q, 4L, u4, 1L, bytarr(8), u7, 0L, q" "MATHSTAT_140: argument 6 \\(initialisation block\\)"
refused "block copy beyond the block" "MATHSTAT_141, 5L, s, 1L, 20L, 0L, dblarr(40)" \
  "MATHSTAT_141: argument 3 \\(block elements\\) exceeds the block"
refused "block into a short array" "MATHSTAT_141, 5L, s, 4L, 8L, 0L, q" "MATHSTAT_141: argument 5 \\(block\\)"
finish

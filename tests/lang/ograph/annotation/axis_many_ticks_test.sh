#!/usr/bin/env bash
# KWOgrAxis with very many ticks: 400 given values are drawn with every label
# at its tick; a huge MAJOR, or a TICKINTERVAL far finer than the range, is
# bounded to 10000 ticks (evenly spaced, on multiples of the interval) and
# drawn; a huge MINOR draws. The limits below only guard against a hang.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

scene="m = OBJ_NEW('KWOgrModel') & m->Add, a & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-0.1, -0.5, 1.2, 1]) & v->Add, m & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[300, 100])"
ink="b->GetProperty, IMAGE_DATA=img & ink = long(total(img gt 0))"
report="a->GetProperty, MAJOR=mj, TICKVALUES=tv, TICKTEXT=tt & tt->GetProperty, STRINGS=s, LOCATIONS=loc & d = tv[1:*] - tv[0:n_elements(tv) - 2]"

# Given values: one label per value, each placed at its value along x.
out=$(printf '%s\n' "a = OBJ_NEW('KWOgrAxis', 0, RANGE=[0, 1], TICKVALUES=dindgen(400) / 399) & $scene" \
  "b->Draw, v & $ink & $report" \
  "print, 'given ', mj, n_elements(s), ink gt 0, max(abs(reform(loc[0, *]) - tv)) lt 1e-9" \
  "b->Draw, v & print, 'again'" | timeout 300 "$KWO" -quiet 2>&1)
expect "400 values: labels at their ticks" '^given +400 +400 +1 +1$' "$out"
expect "400 values: a second draw" '^again$' "$out"

# Bounded counts: MAJOR read back, the label count, even spacing, ink.
# name|axis keywords|most ticks
cases=(
  "major|MAJOR=100000|10000"
  "largest major|MAJOR=2147483646|10000"
  "fine interval|TICKINTERVAL=1e-7|10000"
  "fine log interval|/LOG, RANGE=[1, 1e10], TICKINTERVAL=1e-9|10000"
  "fine time interval|TICKUNITS='seconds', RANGE=[2450000d, 2450001d], TICKINTERVAL=0.01|10000"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name kw want <<<"$c"
  range="RANGE=[0, 1], "
  [[ $kw == *RANGE* ]] && range=""
  [[ $kw == */LOG* ]] && check="d = alog10(tv[1:*]) - alog10(tv[0:n_elements(tv) - 2])" || check=""
  out=$(printf '%s\n' "a = OBJ_NEW('KWOgrAxis', 0, $range$kw) & $scene" \
    "b->Draw, v & $ink & $report${check:+ & $check}" \
    "print, 'count ', mj le $want, mj gt $want / 2, n_elements(s) eq mj, ink gt 0" \
    "print, 'spacing ', (max(d) - min(d)) / max(abs(d)) lt 1e-4" \
    | timeout 300 "$KWO" -quiet 2>&1)
  expect "$name: bounded, labelled and drawn" '^count +1 +1 +1 +1$' "$out"
  expect "$name: evenly spaced" '^spacing +1$' "$out"
done

# The interval stays a divisor of the tick spacing: every k-th tick of it.
out=$(printf '%s\n' "a = OBJ_NEW('KWOgrAxis', 0, RANGE=[0, 1], TICKINTERVAL=1d-6) & $report" \
  "k = d[0] / 1d-6 & print, 'multiple ', abs(k - round(k)) lt 1e-6, round(k) ge 2" | timeout 300 "$KWO" -quiet 2>&1)
expect "a fine interval: ticks on multiples of it" '^multiple +1 +1$' "$out"

# A huge minor count draws (solid ink between the major ticks).
out=$(printf '%s\n' "a = OBJ_NEW('KWOgrAxis', 0, RANGE=[0, 1], MINOR=2147483646) & $scene" \
  "b->Draw, v & $ink & print, 'minor ', ink gt 0" | timeout 300 "$KWO" -quiet 2>&1)
expect "huge MINOR: drawn" '^minor +1$' "$out"
reject "no sanitizer report" 'runtime error|AddressSanitizer' "$out"
finish

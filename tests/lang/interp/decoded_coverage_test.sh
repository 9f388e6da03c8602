#!/usr/bin/env bash
# Routines whose loops hold element increments and decrements ("a[i]++",
# "a[i, j]--", "a[idx[k]]++", "s.v[i]++"), compound stores, tags taken by
# number ("s.(i)") and subscripted system variables run in the
# pre-decoded form, not the stored one: the interpreter's counts
# (KWO_INTERP_COUNTS=1) give the stored instructions that ran for want of
# a decoded entry ("guard and not covered"), which stay at the few of the
# routine's end however many rounds its loop makes. Each row's result is
# checked too.
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
export KWO_PATH="$work"
cd "$work"

# name|body (" & " separates lines)|what it prints
rows=(
  'dc_inc|a = intarr(4) & for i = 0L, 39L do a[i mod 4]++ & print, a|10 +10 +10 +10'
  'dc_dec|a = lonarr(3) & for i = 0L, 29L do begin & k = i mod 3 & a[k]-- & endfor & print, a|-10 +-10 +-10'
  'dc_two|m = fltarr(2, 2) & for i = 0L, 39L do m[i mod 2, (i / 2) mod 2]++ & print, reform(m, 4)|10\.0+ +10\.0+ +10\.0+ +10\.0+'
  'dc_index|a = dblarr(3) & idx = [2, 0, 1, 2] & for i = 0L, 39L do a[idx[i mod 4]]++ & print, a|10\.0+ +10\.0+ +20\.0+'
  'dc_tag|s = {v: intarr(2)} & for i = 0L, 39L do s.v[i mod 2]++ & print, s.v|20 +20'
  'dc_tagnum|s = {p: 1L, q: 2L} & t = 0L & for i = 0L, 39L do t += s.(i mod 2) & print, t|60'
  'dc_sysvar|t = 0L & for i = 0L, 39L do begin & v = !values[[0, 0]] & t += n_elements(v) & endfor & print, t|80'
  'dc_mixed|a = bytarr(5) & for i = 0L, 49L do begin & a[i mod 5]++ & a[i mod 5] += 2b & a[(i + 1) mod 5]-- & endfor & print, a|20 +20 +20 +20 +20'
)
for row in "${rows[@]}"; do
  IFS='|' read -r name body want <<<"$row"
  printf 'pro %s\n%s\nend\n' "$name" "$(sed 's/ & /\n/g' <<<"$body")" >"$work/$name.pro"
  out=$(KWO_INTERP_COUNTS=1 session "$name" 2>&1)
  reject "$name: runs" "Internal error|Syntax error|not defined|Execution halted" "$out"
  expect "$name: prints its result" "^ *$want *\$" "$out"
  stored=$(sed -n 's/.*(guard and not covered \([0-9]*\),.*/\1/p' <<<"$out")
  [ -n "$stored" ] && [ "$stored" -le 4 ] || fail "$name: $stored stored instructions ran for want of an entry:"$'\n'"$out"
done
finish

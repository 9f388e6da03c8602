#!/usr/bin/env bash
# STRTOK /REGEX over a long text takes time in proportion to its length: two
# million tokens (6 MB) are split well within the limit, with positions,
# lengths and texts as for a short text (a search that measured the whole
# rest of the text at every step took over a minute here).
. "$(dirname "$0")/../lib/testlib.sh"
out=$(printf '%s\n' \
  "s = strjoin(replicate('ab', 2000000), ' ') + ' '" \
  "x = strtok(s, ' +', /regex, count = n, length = l)" \
  "print, 'SPLIT', n, x[1999999], total(l, /preserve_type), n_elements(x)" \
  "y = strtok(s, 'ab', /regex, /extract, /preserve_null)" \
  "print, 'EXTRACT ', n_elements(y), ' [', y[0], '][', y[1], '][', y[2000000], ']'" |
  timeout 20 "$KWO" -quiet 2>&1)
expect split '^SPLIT +2000000 +5999997 +4000000 +2000000$' "$out"
expect extract '^EXTRACT +2000001 \[\]\[ \]\[ \]$' "$out"
finish

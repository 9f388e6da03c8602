#!/usr/bin/env bash
# STRTOK /REGEX over a long text takes time in proportion to its length: two
# million tokens (6 MB) are split well within the limit, with positions,
# lengths and texts as for a short text (a search that measured the whole
# rest of the text at every step took over a minute here). The sanitizer
# build's regexec reads the whole rest of the text at every call itself, so
# there the text is a hundredth as long.
. "$(dirname "$0")/../lib/testlib.sh"
n=2000000
[ "${KWO_TEST_TIME_SCALE:-1}" -gt 1 ] && n=20000
out=$(printf '%s\n' \
  "s = strjoin(replicate('ab', $n), ' ') + ' '" \
  "x = strtok(s, ' +', /regex, count = n, length = l)" \
  "print, 'SPLIT', n, x[$n - 1], total(l, /preserve_type), n_elements(x)" \
  "y = strtok(s, 'ab', /regex, /extract, /preserve_null)" \
  "print, 'EXTRACT ', n_elements(y), ' [', y[0], '][', y[1], '][', y[$n], ']'" |
  timeout 20 "$KWO" -quiet 2>&1)
expect split "^SPLIT +$n +$((3 * n - 3)) +$((2 * n)) +$n\$" "$out"
expect extract "^EXTRACT +$((n + 1)) \[\]\[ \]\[ \]\$" "$out"
finish

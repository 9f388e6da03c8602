#!/usr/bin/env bash
# String arrays whose texts would not fit are refused before any text is
# made, as a numeric array of the same total size is: REPLICATE of a string,
# a subscript gathering copies of a text, REPLICATE of a structure holding a string.
# The session runs under an address-space limit of 3 GB, so the whole array
# (about 3.2 GB of descriptors and texts) cannot be had while its
# descriptors (0.8 GB) can; the memory peak shows that no text was made
# before the refusal. A printf-style field of 2e9 characters is refused by
# the record buffer's allocation instead of growing copies beside it. Each
# refusal leaves the session working. (Skipped in sanitizer builds, which
# reserve far more address space than any such limit allows.)
. "$(dirname "$0")/../lib/testlib.sh"
if ldd "$KWO" 2>/dev/null | grep -q 'libasan'; then echo "skipped: sanitizer build"; finish; fi

out=$( (ulimit -v 3000000; session \
  "r = execute('x = replicate(''abcdefgh'', 5e7)') & print, 'REP', r, n_elements(x), memory(/highwater) lt 1.2e9" \
  "y = replicate('abcdefgh', 100000) & print, 'SMALL', n_elements(y), ' ', y[99999]" \
  "s = [strlowcase('ABCDEFGH')] & r = execute('g = s[lonarr(5e7)]') & print, 'GATHER', r, n_elements(g)" \
  "r = execute('t = replicate({a:''abcdefgh'', b:[1, 2]}, 6e7)') & print, 'STRUCT', r, n_elements(t)" \
  "r = execute('f = string(5, format = ''(%\"%2000000000s\")'')') & print, 'FIELD', r, n_elements(f)" \
  "print, 'AFTER ', string(7, format = '(%\"%4d\")'), memory(/current) lt 2e8") )
expect replicate-refused '^REP +0 +0 +1$' "$out"
expect replicate-message 'Unable to allocate memory: to duplicate string' "$out"
expect small-replicate '^SMALL +100000 abcdefgh$' "$out"
expect gather-refused '^GATHER +0 +0$' "$out"
expect struct-refused '^STRUCT +0 +0$' "$out"
expect field-refused '^FIELD +0 +0$' "$out"
expect field-message 'Unable to allocate memory: to resize output buffer' "$out"
expect session-goes-on '^AFTER +7 +1$' "$out"
reject no-late-failure 'storing fixed string' "$out"
finish

#!/usr/bin/env bash
# Large writes to a COMPRESS unit are deflated in pieces side by side; the
# file must still be one gzip member that gzip reads back byte for byte,
# also around small writes before and after the large one and with repeats
# that reach across the piece boundaries.
. "$(dirname "$0")/../lib/testlib.sh"
command -v gzip >/dev/null || { echo "gzip not found"; exit 1; }
d=$work/data
mkdir -p "$d"
out=$(session \
  "x = byte((lindgen(9500000) mod 70001) * 13L mod 256) & x[5000000:5000999] = 7b" \
  "openw, u, '$d/plain.bin', /get_lun & writeu, u, 'head', x, x[0:99999], 'tail' & free_lun, u" \
  "openw, u, '$d/big.gz', /get_lun, /compress & writeu, u, 'head', x, x[0:99999], 'tail' & free_lun, u" \
  "openr, u, '$d/big.gz', /get_lun, /compress & h = bytarr(4) & y = bytarr(9500000) & readu, u, h, y & free_lun, u" \
  "print, 'same', array_equal(x, y), string(h)" \
  "cpu, tpool_nthreads = 2" \
  "openw, u, '$d/two.gz', /get_lun, /compress & writeu, u, 'head', x, x[0:99999], 'tail' & free_lun, u")
expect "read back through a COMPRESS unit" '^same +1 *head$' "$out"
gzip -t "$d/big.gz" || fail "gzip -t refuses the file"
gzip -dc "$d/big.gz" | cmp -s - "$d/plain.bin" || fail "gzip -d gives other bytes"
# With two threads the large write takes more than one batch of pieces.
gzip -dc "$d/two.gz" | cmp -s - "$d/plain.bin" || fail "gzip -d gives other bytes (two threads)"
[ "$(stat -c %s "$d/big.gz")" -lt 3000000 ] || fail "the repeats were not compressed"
finish

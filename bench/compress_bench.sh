#!/usr/bin/env bash
# Compressed units beside the system gzip: 100 MB of text written through
# OPENW,/COMPRESS and read back through OPENR,/COMPRESS, against `gzip -1`
# and `gzip -d` on the same data. Best of three; kwo times come from SYSTIME
# inside the interpreter (start-up and loading the data are left out).
# Usage: bench/compress_bench.sh [path/to/kwo [megabytes]]
mb=${2:-100}
prefix=compress
. "$(dirname "$0")/lib.sh" "${1:-}"

# Text with words and numbers, compressing to about half its size.
/usr/bin/python3 - "$tmp/data.txt" "$mb" <<'PY'
import random, sys
random.seed(1)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9))) for _ in range(5000)]
size = int(sys.argv[2]) * 1048576
out, n = [], 0
while n < size:
    line = ' '.join(random.choice(words) for _ in range(12)) + ' %d %.6f\n' % (random.randint(0, 10**6), random.random())
    out.append(line)
    n += len(line)
open(sys.argv[1], 'w').write(''.join(out)[:size])
PY

kw=(); kr=(); gw=(); gr=()
for _ in $(seq $tries); do
  out=$("$kwo" -quiet -e "openr, 1, '$tmp/data.txt' & b = bytarr((fstat(1)).size) & readu, 1, b & close, 1 & t0 = systime(1) & openw, 1, '$tmp/k.gz', /compress & writeu, 1, b & close, 1 & t1 = systime(1) & c = bytarr(n_elements(b)) & openr, 1, '$tmp/k.gz', /compress & readu, 1, c & close, 1 & t2 = systime(1) & if ~array_equal(b, c) then print, 'MISMATCH' & print, t1 - t0, t2 - t1, format = '(2F12.6)'" 2>&1)
  [[ $out == *MISMATCH* ]] && { echo "compressed round trip differs" >&2; exit 1; }
  read -r w r <<<"$out"
  kw+=("$w"); kr+=("$r")
  t0=$(now); gzip -1 -c "$tmp/data.txt" >"$tmp/g.gz"; t1=$(now)
  gzip -d -c "$tmp/g.gz" >/dev/null; t2=$(now)
  gw+=("$(calc "$t1 - $t0")"); gr+=("$(calc "$t2 - $t1")")
done
a=$(min "${kw[@]}"); b=$(min "${gw[@]}"); c=$(min "${kr[@]}"); e=$(min "${gr[@]}")
printf '%-40s %9s %9s %8s\n' "$mb MB of text (seconds)" kwo gzip "kwo/gzip"
printf '%-40s %9.3f %9.3f %8.2f\n' "  write (COMPRESS unit / gzip -1)" "$a" "$b" "$(calc "$a / $b")"
printf '%-40s %9.3f %9.3f %8.2f\n' "  read (COMPRESS unit / gzip -d)" "$c" "$e" "$(calc "$c / $e")"
printf 'sizes: kwo %d bytes, gzip -1 %d bytes\n' "$(stat -c %s "$tmp/k.gz")" "$(stat -c %s "$tmp/g.gz")"

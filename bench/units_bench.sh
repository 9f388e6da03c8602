#!/usr/bin/env bash
# Transfers through logical units beside Python and dd.
# (1) 10^6 DOUBLE values written with PRINTF to a file and read back with
#     READF, beside Python writing the same text and numpy.loadtxt reading it.
# (2) WRITEU and READU of one large DOUBLE array through a unit in MB/s,
#     beside dd writing and reading the same number of bytes.
# Every figure is the best of three runs; timings come from SYSTIME inside
# the interpreter and time.perf_counter in Python, so start-up is left out.
# Usage: bench/units_bench.sh [path/to/kwo [megabytes]] (default 1024 MB)
mb=${2:-1024}
prefix=units
. "$(dirname "$0")/lib.sh" "${1:-}"

kwo_run() { "$kwo" -quiet -e "$1" 2>&1; }

# ---- (1) formatted text ----
n=1000000
txt=$tmp/values.txt
kw_w=(); kw_r=(); py_w=(); py_r=()
for _ in $(seq $tries); do
  out=$(kwo_run "x = randomu(1, $n, /double) & t0 = systime(1) & openw, 1, '$txt' & printf, 1, x, format = '(G25.17)' & close, 1 & t1 = systime(1) & y = dblarr($n) & openr, 1, '$txt' & readf, 1, y, format = '(G25.17)' & close, 1 & t2 = systime(1) & if max(abs(y - x)) ne 0 then print, 'MISMATCH' & print, t1 - t0, t2 - t1, format = '(2F12.6)'")
  [[ $out == *MISMATCH* ]] && { echo "formatted round trip differs" >&2; exit 1; }
  read -r w r <<<"$out"
  kw_w+=("$w"); kw_r+=("$r")
  out=$("$py" - "$txt.py" "$n" <<'PY'
import sys, time, numpy as np
path, n = sys.argv[1], int(sys.argv[2])
x = np.random.default_rng(1).random(n)
t0 = time.perf_counter()
with open(path, 'w') as f:
    f.write(''.join('%25.17G\n' % v for v in x))
t1 = time.perf_counter()
y = np.loadtxt(path)
t2 = time.perf_counter()
print('%.6f %.6f' % (t1 - t0, t2 - t1))
PY
)
  read -r w r <<<"$out"
  py_w+=("$w"); py_r+=("$r")
done
kw=$(min "${kw_w[@]}"); kr=$(min "${kw_r[@]}"); pw=$(min "${py_w[@]}"); pr=$(min "${py_r[@]}")
printf '%-34s %10s %10s %8s\n' "10^6 DOUBLE as text (seconds)" kwo python ratio
printf '%-34s %10.3f %10.3f %8.2f\n' "  write (PRINTF / Python)" "$kw" "$pw" "$(calc "$kw / $pw")"
printf '%-34s %10.3f %10.3f %8.2f\n' "  read (READF / numpy.loadtxt)" "$kr" "$pr" "$(calc "$kr / $pr")"

# ---- (2) unformatted bytes ----
bin=$tmp/values.bin
elts=$((mb * 1048576 / 8))
kw_w=(); kw_r=(); dd_w=(); dd_r=()
for _ in $(seq $tries); do
  rm -f "$bin"
  out=$(kwo_run "x = dindgen($elts) & t0 = systime(1) & openw, 1, '$bin' & writeu, 1, x & close, 1 & t1 = systime(1) & x[*] = 0 & t1b = systime(1) & openr, 1, '$bin' & readu, 1, x & close, 1 & t2 = systime(1) & if x[$elts - 1] ne $elts - 1 then print, 'MISMATCH' & print, t1 - t0, t2 - t1b, format = '(2F12.6)'")
  [[ $out == *MISMATCH* ]] && { echo "unformatted round trip differs" >&2; exit 1; }
  read -r w r <<<"$out"
  kw_w+=("$w"); kw_r+=("$r")
  rm -f "$bin.dd"
  t0=$(now); dd if=/dev/zero of="$bin.dd" bs=1M count="$mb" status=none; t1=$(now)
  dd if="$bin.dd" of=/dev/null bs=1M status=none; t2=$(now)
  dd_w+=("$(calc "$t1 - $t0")"); dd_r+=("$(calc "$t2 - $t1")")
done
kw=$(min "${kw_w[@]}"); kr=$(min "${kw_r[@]}"); dw=$(min "${dd_w[@]}"); dr=$(min "${dd_r[@]}")
printf '%-34s %10s %10s %8s\n' "$mb MB unformatted (MB/s)" kwo dd ratio
printf '%-34s %10.1f %10.1f %8.2f\n' "  write (WRITEU / dd)" "$(calc "$mb / $kw")" "$(calc "$mb / $dw")" "$(calc "$dw / $kw")"
printf '%-34s %10.1f %10.1f %8.2f\n' "  read (READU / dd)" "$(calc "$mb / $kr")" "$(calc "$mb / $dr")" "$(calc "$dr / $kr")"

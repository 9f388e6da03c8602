#!/usr/bin/env bash
# Times HASH, ORDEREDHASH and LIST operations beside Python (dict, list and
# NumPy) on the same data; each figure is the best of $tries runs of the
# operation alone (data made before timing, code inside a routine).
# Usage: bench/collections_bench.sh [path/to/kwo]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kwo=$(readlink -f "${1:-$here/../build/bin/kwo}")
py=/usr/bin/python3
tries=${tries:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/cb_run.pro" <<'PRO'
; Each case prints the seconds its timed part took.
pro cb_run, which
  n = 1000000L
  keys = 'k' + strtrim(lindgen(n), 2)
  values = lindgen(n)
  case which of
    'hash_make': begin
      t = systime(/seconds) & h = hash(keys, values) & print, systime(/seconds) - t
    end
    'hash_store': begin
      h = hash()
      t = systime(/seconds)
      for i = 0L, n - 1 do h[keys[i]] = i
      print, systime(/seconds) - t
    end
    'hash_read': begin
      h = hash(keys, values)
      t = systime(/seconds)
      for i = 0L, n - 1 do v = h[keys[i]]
      print, systime(/seconds) - t
    end
    'ohash_foreach': begin
      h = orderedhash(keys, values)
      t = systime(/seconds)
      foreach v, h, k do begin
      endforeach
      print, systime(/seconds) - t
    end
    'list_add': begin
      l = list()
      t = systime(/seconds)
      for i = 0L, n - 1 do l.add, double(i)
      print, systime(/seconds) - t
    end
    'list_toarray': begin
      l = list(dindgen(n), /extract)
      t = systime(/seconds) & a = l.toarray() & print, systime(/seconds) - t
    end
    'list_toarray3': begin
      l = list()
      for i = 0L, n - 1 do l.add, [1.0, 2.0, 3.0] * i
      t = systime(/seconds) & a = l.toarray() & print, systime(/seconds) - t
    end
    'list_sort': begin
      l = list(randomu(1, n, /double), /extract)
      t = systime(/seconds) & s = l.sort() & print, systime(/seconds) - t
    end
  endcase
end
PRO

cat > "$tmp/cb_run.py" <<'PY'
import sys, time, random
import numpy
def run(which):
    n = 10**6
    keys = ['k%d' % i for i in range(n)]
    values = list(range(n))
    if which == 'hash_make':
        t = time.perf_counter(); d = dict(zip(keys, values)); return time.perf_counter() - t
    if which == 'hash_store':
        d = {}; t = time.perf_counter()
        for i in range(n): d[keys[i]] = i
        return time.perf_counter() - t
    if which == 'hash_read':
        d = dict(zip(keys, values)); t = time.perf_counter()
        for i in range(n): v = d[keys[i]]
        return time.perf_counter() - t
    if which == 'ohash_foreach':
        d = dict(zip(keys, values)); t = time.perf_counter()
        for k, v in d.items(): pass
        return time.perf_counter() - t
    if which == 'list_add':
        l = []; t = time.perf_counter()
        for i in range(n): l.append(float(i))
        return time.perf_counter() - t
    if which == 'list_toarray':
        l = [float(i) for i in range(n)]; t = time.perf_counter(); a = numpy.array(l); return time.perf_counter() - t
    if which == 'list_toarray3':
        l = [numpy.array([1.0, 2.0, 3.0], dtype=numpy.float32) * i for i in range(n)]
        t = time.perf_counter(); a = numpy.array(l); return time.perf_counter() - t
    if which == 'list_sort':
        r = random.Random(1); l = [r.random() for i in range(n)]
        t = time.perf_counter(); s = sorted(l); return time.perf_counter() - t
print(run(sys.argv[1]))
PY

best() { printf '%s\n' "$@" | sort -g | head -n 1; }
run_kwo() { printf 'cb_run, "%s"\nexit\n' "$1" | (cd "$tmp" && KWO_PATH="$tmp:<KWO_DEFAULT>" "$kwo" -quiet 2>&1) | tail -n 1 | tr -d ' '; }
run_py() { "$py" "$tmp/cb_run.py" "$1"; }

printf '%-44s %10s %10s %12s\n' benchmark kwo python python/kwo
for spec in \
  "hash_make|h = HASH(keys, values), 10^6 strings" \
  "hash_store|loop h[keys[i]] = i, 10^6" \
  "hash_read|loop v = h[keys[i]], 10^6" \
  "ohash_foreach|FOREACH over a 10^6 ORDEREDHASH" \
  "list_add|loop l.ADD, DOUBLE(i), 10^6" \
  "list_toarray|l.TOARRAY(), 10^6 DOUBLE (numpy.array)" \
  "list_toarray3|TOARRAY of 10^6 FLOAT[3] (numpy.array)" \
  "list_sort|l.SORT(), 10^6 DOUBLE (sorted)"; do
  name=${spec%%|*}; label=${spec#*|}
  k=(); p=()
  for ((i = 0; i < tries; i++)); do k+=("$(run_kwo "$name")"); p+=("$(run_py "$name")"); done
  kb=$(best "${k[@]}"); pb=$(best "${p[@]}")
  printf '%-44s %9.3fs %9.3fs %11.2fx\n' "$label" "$kb" "$pb" "$(awk "BEGIN { print $pb / $kb }")"
done

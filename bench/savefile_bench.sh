#!/usr/bin/env bash
# Save files beside NumPy and pickle: SAVE and RESTORE of a 10^8-element
# FLOAT array (numpy.save / numpy.load), SAVE,/COMPRESS and RESTORE of
# FINDGEN(1e8) (numpy.savez_compressed / numpy.load of the .npz), and a LIST
# of 10^5 HASHes of three entries saved and restored with a first use
# (pickle.dump / pickle.load). Best of three; kwo times come from SYSTIME
# inside the interpreter (start-up and making the data are left out), files
# in the page cache. Both sides write a new file each time (the old one is
# removed before the clock starts): truncating one whose pages are being
# written back waits for that I/O, which depends on when it was written, not
# on the writer.
# Usage: bench/savefile_bench.sh [path/to/kwo]
prefix=savefile
. "$(dirname "$0")/lib.sh" "${1:-}"

run_kwo() {  # statements -> the numbers they print
  "$kwo" -quiet -e "$1" 2>&1
}
ks=(); kr=(); kzs=(); kzr=(); kls=(); klr=()
for _ in $(seq $tries); do
  read -r s r < <(run_kwo "a = findgen(1e8) & file_delete, '$tmp/f.sav', /allow_nonexistent & t0 = systime(1) & save, a, filename='$tmp/f.sav' & t1 = systime(1) & restore, '$tmp/f.sav' & t2 = systime(1) & print, t1 - t0, t2 - t1, format='(2F12.6)'")
  ks+=("$s"); kr+=("$r")
  read -r s r < <(run_kwo "a = findgen(1e8) & file_delete, '$tmp/z.sav', /allow_nonexistent & t0 = systime(1) & save, a, filename='$tmp/z.sav', /compress & t1 = systime(1) & restore, '$tmp/z.sav' & t2 = systime(1) & print, t1 - t0, t2 - t1, format='(2F12.6)'")
  kzs+=("$s"); kzr+=("$r")
  read -r s r < <(run_kwo "l = list() & for i = 0, 99999 do l.add, hash('a', i, 'b', 'x', 'c', 1.5) & file_delete, '$tmp/l.sav', /allow_nonexistent & t0 = systime(1) & save, l, filename='$tmp/l.sav' & t1 = systime(1) & restore, '$tmp/l.sav' & n = l[99999, 'a'] & t2 = systime(1) & print, t1 - t0, t2 - t1, format='(2F12.6)'")
  kls+=("$s"); klr+=("$r")
done
read -r ps pr pzs pzr pls plr < <("$py" - "$tmp" <<'PY'
import os, sys, time, pickle, numpy as np
d = sys.argv[1]
best = lambda f: min(f() for _ in range(3))
def timed(f, new=None):
    if new and os.path.exists(new): os.remove(new)
    t = time.perf_counter(); f(); return time.perf_counter() - t
a = np.arange(1e8, dtype=np.float32)
ps = best(lambda: timed(lambda: np.save(d + '/f.npy', a), d + '/f.npy'))
pr = best(lambda: timed(lambda: np.load(d + '/f.npy')))
pzs = best(lambda: timed(lambda: np.savez_compressed(d + '/z.npz', a=a), d + '/z.npz'))
pzr = best(lambda: timed(lambda: np.load(d + '/z.npz')['a']))
l = [{'a': i, 'b': 'x', 'c': 1.5} for i in range(100000)]
def dump():
    with open(d + '/l.pkl', 'wb') as f: pickle.dump(l, f)
def load():
    with open(d + '/l.pkl', 'rb') as f: pickle.load(f)
pls = best(lambda: timed(dump, d + '/l.pkl'))
plr = best(lambda: timed(load))
print(ps, pr, pzs, pzr, pls, plr)
PY
)
row() { printf '%-44s %9.3f %9.3f %8.2f\n' "$1" "$2" "$3" "$(calc "$2 / $3")"; }
printf '%-44s %9s %9s %8s\n' "seconds" kwo reference "kwo/ref"
row "SAVE 1e8 FLOAT (numpy.save)" "$(min "${ks[@]}")" "$ps"
row "RESTORE of it (numpy.load)" "$(min "${kr[@]}")" "$pr"
row "SAVE,/COMPRESS FINDGEN(1e8) (savez_compressed)" "$(min "${kzs[@]}")" "$pzs"
row "RESTORE of it (numpy.load .npz)" "$(min "${kzr[@]}")" "$pzr"
row "SAVE LIST of 1e5 HASH (pickle.dump)" "$(min "${kls[@]}")" "$pls"
row "RESTORE + first use (pickle.load)" "$(min "${klr[@]}")" "$plr"
printf 'sizes: kwo compressed %d bytes, npz %d bytes\n' "$(stat -c %s "$tmp/z.sav")" "$(stat -c %s "$tmp/z.npz")"

#!/usr/bin/env bash
# Sorting a data matrix by keys (MATHSTAT_188) against NumPy (stable
# lexicographic order, distinct cells and values, frequency tables), then
# the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases - <<'PY'
import sys
import numpy as np
sys.path.insert(0, sys.argv[2])
from stat_literals import arr, case_file
w = case_file(sys.argv[1])
rng = np.random.default_rng(188)
x = np.column_stack([rng.integers(0, 3, 30), rng.integers(0, 4, 30), rng.normal(size=30)]).astype(float)
freq = rng.integers(0, 3, 30).astype(float)
u = lambda k: "u%d" % k


def call(code, args):
    a = ["%dL" % code, "s"] + [u(k) for k in range(2, 19)]
    for k, v in args.items():
        a[k] = v
    return "MATHSTAT_188, " + ", ".join(a)


for desc in (False, True):
    for keys in ([0, 1], [1, 0], [2]):
        kx = x[:, keys]
        order = np.lexsort([(-kx if desc else kx)[:, k] for k in reversed(range(len(keys)))])
        name = "%s keys %s" % ("descending" if desc else "ascending", keys)
        sx, sf = x[order], freq[order]
        cells, inv = np.unique(kx, axis=0, return_inverse=True)
        counts = np.bincount(inv.ravel(), weights=freq)
        if desc:
            cells, counts = cells[::-1], counts[::-1]
        vals = [np.unique(kx[:, k]) for k in range(len(keys))]
        tab = np.zeros([len(v) for v in vals])
        np.add.at(tab, tuple(np.searchsorted(vals[k], kx[:, k]) for k in range(len(keys))), freq)
        nk = len(keys)
        w("d = %s & f = %s & p = lonarr(30) & cl = dblarr(%d) & ncl = 0L & cn = dblarr(%d)" % (arr(x), arr(freq), cells.size, len(counts)))
        w("tb = dblarr(%d) & nv = lonarr(%d) & vv = dblarr(%d) & nv2 = lonarr(%d) & vv2 = dblarr(%d)"
          % (tab.size, nk, sum(map(len, vals)), nk, sum(map(len, vals))))
        args = {2: "d", 3: "%dL" % nk, 4: "30L", 5: "3L", 8: "f", 9: "%s" % ("[" + ", ".join("%dL" % k for k in keys) + "]"),
                10: "cl", 11: "ncl", 12: "cn", 13: "p", 14: "tb", 15: "nv", 16: "vv", 17: "vv2", 18: "nv2"}
        args[7 if desc else 6] = "1L"
        w(call(5, args))
        w("check, '%s rows', d, %s, 0" % (name, arr(sx)))
        w("check, '%s frequencies', f, %s, 0" % (name, arr(sf)))
        w("check, '%s permutation', p, %s, 0" % (name, arr(order)))
        w("check, '%s cells', [ncl, cl, cn], %s, 0" % (name, arr(np.concatenate([[len(cells)], cells.ravel(), counts]))))
        vall = np.concatenate(vals)
        w("check, '%s table', [nv, vv, tb], %s, 0" % (name, arr(np.concatenate([[len(v) for v in vals], vall, tab.ravel()]))))
        w("check, '%s values', [nv2, vv2], %s, 0" % (name, arr(np.concatenate([[len(v) for v in vals], vall]))))
        w("if s ne 0 then print, 'BAD status' & nc = nc + 1")
# Single precision, default keys (the first column), a NaN key sorts last.
y = np.array([[3.0, 1], [np.nan, 2], [1, 3], [3, 4], [2, 5]])
w("d = float([[3.0, 1], [!values.f_nan, 2], [1, 3], [3, 4], [2, 5]]) & ncl = 0L & cl = fltarr(3) & cn = fltarr(3)")
w(call(4, {2: "d", 3: "1L", 4: "5L", 5: "2L", 10: "cl", 11: "ncl", 12: "cn"}))
w("check, 'NaN key last', d[*, 0:3], float([[1.0, 3], [2, 5], [3, 1], [3, 4]]), 0 & check, 'NaN key in no cell', [ncl, cl, cn], [3, 1, 2, 3, 1, 1, 2.0], 0")
w("if ~finite(d[0, 4]) && d[1, 4] eq 2 then nc = nc + 1 else print, 'BAD NaN row'")
w("print, 'CASES', nc\nend")
PY
run_cases 7
call() { echo "s = 7L & d = [[2d, 1], [1, 2]] & MATHSTAT_188, 5L, s, d, $1, 2L, 2L, $2, $3, u8, $4, u10, u11, u12, u13, u14, u15, u16, u17, u18"; }
out=$(flat "$(call 1L 1L 1L u9)")
expect "ascending and descending" "Sort ascending or descending, not both" "$out"
out=$(flat "$(call 3L u6 u7 u9)")
expect "three keys of two columns" "argument 3 \(number of keys\) must be from 1 to the number of variables" "$out"
out=$(flat "$(call 1L u6 u7 '[2L]')")
expect "a key outside the data" "argument 9 \(key columns\) holds a column index outside the data" "$out"
out=$(flat "s = 7L & d = [[2d, 1], [1, 2]] & cl = dblarr(1) & n = 0L & c = dblarr(2)" "MATHSTAT_188, 5L, s, d, 1L, 2L, 2L, u6, u7, u8, u9, cl, n, c, u13, u14, u15, u16, u17, u18" "print, 'D', d")
expect "a cell array too short" "argument 10 \(cells\) must hold at least 2 elements" "$out"
expect "nothing sorted then" "D +2.0+ +1.0+ +1.0+ +2.0+" "$out"
out=$(flat "s = 7L & d = [[2d, 1], [1, 2]] & cl = dblarr(2) & MATHSTAT_188, 5L, s, d, 1L, 2L, 2L, u6, u7, u8, u9, cl, u11, c, u13, u14, u15, u16, u17, u18")
expect "a missing partner argument" "argument 11 \(number of cells\)" "$out"
finish

#!/usr/bin/env bash
# SMOOTH against scipy.ndimage.uniform_filter per edge mode and width set, and
# against exact integer box means (plane kernels divide once by w^2, separate
# passes truncate each time); NAN means against finite-only box means.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle_lib.sh"

modes=(none edge_truncate edge_wrap edge_zero edge_mirror)
widths=("5" "[5,3]" "[3,7]" "4" "[1,5]")
{
  echo "seed = 3L"
  echo "f = randomu(seed, 41, 29) * 100 - 50 & save_raw, 'f_in', f"
  echo "d = double(f) & b = byte(randomu(seed, 23, 17) * 256) & save_raw, 'b_in', b"
  echo "v = randomu(seed, 11, 9, 7) & save_raw, 'v_in', v"
  echo "h = randomu(seed, 3, 3, 2, 3, 2, 3, 2, 3) & save_raw, 'h_in', h"
  echo "g = randomu(seed, 31, 23) & g[where(randomu(seed, 31, 23) lt 0.15)] = !values.f_nan"
  echo "g[10:16, 5:11] = !values.f_nan & save_raw, 'g_in', g"
  for m in "${modes[@]}"; do
    kwd=""; [ "$m" != none ] && kwd=", /$m"
    for i in "${!widths[@]}"; do
      echo "save_raw, 'f_${m}_$i', smooth(f, ${widths[$i]}$kwd)"
      echo "save_raw, 'd_${m}_$i', smooth(d, ${widths[$i]}$kwd)"
    done
    echo "save_raw, 'b3_$m', smooth(b, 3$kwd) & save_raw, 'b5_$m', smooth(b, 5$kwd)"
    echo "save_raw, 'b35_$m', smooth(b, [3, 5]$kwd)"
    echo "save_raw, 'v_$m', smooth(v, [3, 5, 3]$kwd)"
  done
  echo "save_raw, 'h_t', smooth(h, [3, 3, 1, 3, 1, 3, 1, 3], /edge_truncate)"
  echo "save_raw, 'g_nan', smooth(g, 5, /nan) & save_raw, 'g_miss', smooth(g, 5, /nan, missing = -7)"
  echo "save_raw, 'g_line', smooth(g, [5, 1], /nan, missing = -7, /edge_zero)"
  echo end
} >"$work/cases.pro"
run_pro cases.pro

run_py '
from numpy.lib.stride_tricks import sliding_window_view as swv
modes = {"none": None, "edge_truncate": "nearest", "edge_wrap": "wrap", "edge_zero": "constant", "edge_mirror": "reflect"}
pads = {"edge_truncate": "edge", "edge_wrap": "wrap", "edge_zero": "constant", "edge_mirror": "symmetric"}
widths = [[5, 5], [5, 3], [3, 7], [5, 5], [1, 5]]
def interior(shape, w):   # numpy order: w given in language order
    return tuple(slice(k // 2, s - k // 2) for s, k in zip(shape, w[::-1]))
f = load("f_in", np.float32, [41, 29]).astype(np.float64)
for m, mode in modes.items():
    for i, w in enumerate(widths):
        for t, dt, tol in (("f", np.float32, 1e-5), ("d", np.float64, 1e-11)):
            got = load("%s_%s_%d" % (t, m, i), dt, [41, 29]).astype(np.float64)
            want = ndi.uniform_filter(f if t == "d" else f, size=w[::-1], mode=mode or "constant")
            if mode is None:
                r = interior(f.shape, w); got = got[r]; want = want[r]
            check("%s %s widths %s" % (t, m, w), got, want, tol)
    v = load("v_in", np.float32, [11, 9, 7]).astype(np.float64)
    got = load("v_" + m, np.float32, [11, 9, 7])
    want = ndi.uniform_filter(v, size=[3, 5, 3][::-1], mode=mode or "constant")
    if mode is None:
        r = interior(v.shape, [3, 5, 3]); got = got[r]; want = want[r]
    check("3-D " + m, got, want, 1e-5)
    # BYTE: equal widths divide the box total once; [3, 5] truncates twice.
    b = load("b_in", np.uint8, [23, 17]).astype(np.int64)
    for w in (3, 5):
        got = load("b%d_%s" % (w, m), np.uint8, [23, 17]).astype(np.int64)
        h = w // 2
        if mode is None:
            want = b.copy()
            want[h:-h, h:-h] = swv(b, (w, w)).sum(axis=(2, 3)) // (w * w)
        else:
            want = swv(np.pad(b, h, mode=pads[m]), (w, w)).sum(axis=(2, 3)) // (w * w)
        check("BYTE width %d %s" % (w, m), got, want, 0)
    got = load("b35_" + m, np.uint8, [23, 17]).astype(np.int64)
    if mode is None:
        a1 = b.copy(); a1[:, 1:-1] = swv(b, 3, axis=1).sum(axis=2) // 3
        want = a1.copy(); want[2:-2, :] = swv(a1, 5, axis=0).sum(axis=2) // 5
    else:
        a1 = swv(np.pad(b, ((0, 0), (1, 1)), mode=pads[m]), 3, axis=1).sum(axis=2) // 3
        want = swv(np.pad(a1, ((2, 2), (0, 0)), mode=pads[m]), 5, axis=0).sum(axis=2) // 5
    check("BYTE widths [3, 5] " + m, got, want, 0)
h = load("h_in", np.float32, [3, 3, 2, 3, 2, 3, 2, 3]).astype(np.float64)
check("8-D", load("h_t", np.float32, [3, 3, 2, 3, 2, 3, 2, 3]),
      ndi.uniform_filter(h, size=[3, 3, 1, 3, 1, 3, 1, 3][::-1], mode="nearest"), 1e-5)
g = load("g_in", np.float32, [31, 23]).astype(np.float64)
ok = np.isfinite(g)
s = swv(np.where(ok, g, 0), (5, 5)).sum(axis=(2, 3)); c = swv(ok, (5, 5)).sum(axis=(2, 3))
for name, miss in (("g_nan", np.nan), ("g_miss", -7.0)):
    got = load(name, np.float32, [31, 23]).astype(np.float64)
    want = np.where(ok, g, miss); want[2:-2, 2:-2] = np.where(c > 0, s / np.maximum(c, 1), miss)
    if name == "g_nan":
        if not np.array_equal(np.isnan(got), np.isnan(want)): print("FAIL NaN positions differ")
        got = np.nan_to_num(got, nan=-99); want = np.nan_to_num(want, nan=-99)
    check(name, got, want, 1e-5)
gz = np.pad(np.where(ok, g, 0), ((0, 0), (2, 2))); cz = np.pad(ok, ((0, 0), (2, 2)), constant_values=True)
s = swv(gz, 5, axis=1).sum(axis=2); c = swv(cz, 5, axis=1).sum(axis=2)
check("NAN line with EDGE_ZERO", load("g_line", np.float32, [31, 23]), np.where(c > 0, s / np.maximum(c, 1), -7), 1e-5)
print("compared", n)
'
finish

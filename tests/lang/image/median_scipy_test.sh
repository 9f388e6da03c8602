#!/usr/bin/env bash
# MEDIAN against numpy.median (whole arrays and along each dimension, NaNs
# left out) and the filter against scipy.ndimage.median_filter and
# rank_filter inside the copied border: BYTE gives the lower middle value of
# an even window, FLOAT and DOUBLE the upper one, /EVEN the mean.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle_lib.sh"

{
  cat <<'PRO'
seed = 11L
f = randomu(seed, 37, 23) * 100 & save_raw, 'f_in', f
b = byte(randomu(seed, 37, 23) * 256) & save_raw, 'b_in', b
v = randomu(seed, 7, 6, 5) & save_raw, 'v_in', v
g = randomu(seed, 25, 19) & g[where(randomu(seed, 25, 19) lt 0.2)] = !values.f_nan & save_raw, 'g_in', g
save_raw, 'm_whole', [median(f), median(f[0:35, *]), median(f[0:35, *], /even), median(g), median(g, /even), $
  median(v), median(v[*, *, 0:3], /even)]
for d = 1, 3 do save_raw, 'v_dim' + strtrim(d, 2), median(v, dimension = d)
for d = 1, 3 do save_raw, 'v_dim_even' + strtrim(d, 2), median(v[*, 0:3, *], dimension = d, /even)
save_raw, 'g_dim2', median(g, dimension = 2, /even)
for w = 2, 6 do begin
  ws = strtrim(w, 2)
  save_raw, 'f2_' + ws, median(f, w) & save_raw, 'd2_' + ws, median(double(f), w)
  save_raw, 'b2_' + ws, median(b, w) & save_raw, 'b2e_' + ws, median(b, w, /even)
  save_raw, 'f1_' + ws, median(f[*, 3], w) & save_raw, 'b1_' + ws, median(b[*, 3], w)
  save_raw, 'f2e_' + ws, median(f, w, /even)
  save_raw, 'g2e_' + ws, median(g, w, /even)
endfor
save_raw, 'b2_23', median(b, 23) & save_raw, 'f2_23', median(f, 23) & save_raw, 'b1_37', median(b[*, 3], 37)
end
PRO
} >"$work/cases.pro"
run_pro cases.pro

run_py '
f = load("f_in", np.float32, [37, 23]); b = load("b_in", np.uint8, [37, 23])
v = load("v_in", np.float32, [7, 6, 5]); g = load("g_in", np.float32, [25, 19])
def upper(a):   # the value of rank n // 2
    a = np.sort(a[~np.isnan(a)].ravel()); return a[len(a) // 2]
whole = np.fromfile(D + "/m_whole.bin", dtype=np.float32)
want = [np.median(f), upper(f[:, :36]), np.median(f[:, :36]), upper(g), np.nanmedian(g), upper(v),
        np.median(v[:4])]
check("whole-array medians", whole, np.float32(want), 1e-7)
for d in (1, 2, 3):
    ax = 3 - d
    check("DIMENSION=%d" % d, np.fromfile(D + "/v_dim%d.bin" % d, np.float32),
          np.take(np.sort(v, axis=ax), v.shape[ax] // 2, axis=ax).ravel(), 1e-7)
    ve = v[:, :4, :]
    check("DIMENSION=%d EVEN" % d, np.fromfile(D + "/v_dim_even%d.bin" % d, np.float32),
          np.median(ve, axis=ax).astype(np.float32).ravel(), 1e-6)
check("DIMENSION=2 EVEN with NaN", np.fromfile(D + "/g_dim2.bin", np.float32), np.nanmedian(g, axis=0), 1e-6)
for w in range(2, 7):
    h = w // 2
    for name, src, dt, kind in (("f2", f, np.float32, "upper"), ("d2", f.astype(np.float64), np.float64, "upper"),
                                ("b2", b, np.uint8, "lower"), ("f1", f[3], np.float32, "upper"),
                                ("b1", b[3], np.uint8, "lower"), ("f2e", f, np.float32, "mean"),
                                ("b2e", b, np.uint8, "meanint")):
        got = np.fromfile(D + "/%s_%d.bin" % (name, w), dt).reshape(src.shape)
        size = [w] * src.ndim; N = w ** src.ndim
        x = src.astype(np.float64)
        if kind == "upper" or N % 2: want = ndi.rank_filter(x, N // 2, size=size)
        elif kind == "lower": want = ndi.rank_filter(x, N // 2 - 1, size=size)
        elif kind == "mean": want = (ndi.rank_filter(x, N // 2 - 1, size=size) + ndi.rank_filter(x, N // 2, size=size)) / 2
        else: want = (ndi.rank_filter(x, N // 2 - 1, size=size) + ndi.rank_filter(x, N // 2, size=size)) // 2
        sl = tuple(slice(h, s - h) for s in src.shape)
        check("%s width %d interior" % (name, w), got[sl], want[sl], 1e-6)
        mask = np.ones(src.shape, bool); mask[sl] = False
        check("%s width %d border copied" % (name, w), got[mask], src[mask])
    got = np.fromfile(D + "/g2e_%d.bin" % w, np.float32).reshape(g.shape)
    want = ndi.generic_filter(g.astype(np.float64), np.nanmedian, size=w, mode="constant")
    sl = tuple(slice(h, s - h) for s in g.shape)
    a, bb = got[sl], want[sl]
    if not np.array_equal(np.isnan(a), np.isnan(bb)): print("FAIL NaN windows, width", w)
    check("NaN filter width %d" % w, np.nan_to_num(a, nan=-1), np.nan_to_num(bb, nan=-1), 1e-6)
check("BYTE width 23 = ny", np.fromfile(D + "/b2_23.bin", np.uint8).reshape(b.shape)[11, 11:26],
      ndi.rank_filter(b, 23 * 23 // 2, size=23)[11, 11:26])
check("FLOAT width 23 = ny", np.fromfile(D + "/f2_23.bin", np.float32).reshape(f.shape)[11, 11:26],
      ndi.median_filter(f, size=23)[11, 11:26])
b37 = np.fromfile(D + "/b1_37.bin", np.uint8)
check("BYTE width 37 = n: the middle only", b37, np.where(np.arange(37) == 18, np.sort(b[3])[18], b[3]))
print("compared", n)
'
finish

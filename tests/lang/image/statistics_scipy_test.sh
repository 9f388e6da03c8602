#!/usr/bin/env bash
# IMAGE_STATISTICS against NumPy (sums, mean, var(ddof=1), extremes) and the
# labelled functions of scipy.ndimage, with MASK, WEIGHTED, LABELED, LUT and
# VECTOR, and an image of mean 1000 with small noise (no cancellation).
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle_lib.sh"

cat >"$work/cases.pro" <<'PRO'
seed = 5L
x = randomu(seed, 53, 41) * 50 - 10 & save_raw, 'x', x
m = byte(randomu(seed, 53, 41) gt 0.3) & save_raw, 'm', m
w = uint(randomu(seed, 53, 41) * 4) & save_raw, 'w', w
lab = ulong(randomu(seed, 53, 41) * 7) & save_raw, 'lab', lab
b = byte(randomu(seed, 53, 41) * 16) & lut = randomu(seed, 16) * 100 & save_raw, 'b', b & save_raw, 'lut', lut
v = randomu(seed, 3, 20, 10) & vm = byte(randomu(seed, 20, 10) gt 0.5) & save_raw, 'v', v & save_raw, 'vm', vm
y = 1000 + randomn(seed, 300, 200) * 0.01 & save_raw, 'y', y
pro_out = fltarr(8)
image_statistics, x, count = n, data_sum = s, mean = mu, variance = va, stddev = sd, minimum = mn, maximum = mx, $
  sum_of_squares = q
save_raw, 'plain', [n, s, mu, va, sd, mn, mx, q]
image_statistics, x, mask = m, count = n, data_sum = s, mean = mu, variance = va, minimum = mn, maximum = mx
save_raw, 'masked', [n, s, mu, va, mn, mx]
image_statistics, x, mask = w, /weighted, count = n, data_sum = s, mean = mu, weight_sum = ws, sum_of_squares = q
save_raw, 'weighted', [n, s, mu, ws, q]
image_statistics, x, mask = lab, /labeled, count = n, data_sum = s, mean = mu, variance = va, minimum = mn, maximum = mx
save_raw, 'lab_n', n & save_raw, 'lab_s', s & save_raw, 'lab_mu', mu & save_raw, 'lab_va', va
save_raw, 'lab_mn', mn & save_raw, 'lab_mx', mx
image_statistics, b, lut = lut, count = n, mean = mu, variance = va & save_raw, 'lutres', [n, mu, va]
image_statistics, v, /vector, mask = vm, count = n, mean = mu, variance = va & save_raw, 'vec', [n, mu, va]
image_statistics, y, variance = va, stddev = sd, mean = mu & save_raw, 'big', [va, sd, mu]
end
PRO
run_pro cases.pro

run_py '
from functools import partial
check = partial(check, floor=1e-30)   # relative errors, also for small statistics
x = load("x", np.float32, [53, 41]).astype(np.float64)
check("plain", load("plain", np.float32), [x.size, x.sum(), x.mean(), x.var(ddof=1), x.std(ddof=1), x.min(), x.max(),
      (x * x).sum()], 1e-5)
m = load("m", np.uint8, [53, 41]) != 0; s = x[m]
check("MASK", load("masked", np.float32), [s.size, s.sum(), s.mean(), s.var(ddof=1), s.min(), s.max()], 1e-5)
w = load("w", np.uint16, [53, 41]).astype(np.float64); k = w != 0; s = (x * w)[k]
check("WEIGHTED", load("weighted", np.float32), [s.size, s.sum(), s.mean(), w.sum(), (s * s).sum()], 1e-5)
lab = load("lab", np.uint32, [53, 41]); idx = np.arange(lab.max() + 1)
cnt = ndi.sum(np.ones_like(x), lab, idx)
check("LABELED COUNT", load("lab_n", np.uint32), cnt, 0)
check("LABELED DATA_SUM", load("lab_s", np.float32), ndi.sum(x, lab, idx), 1e-5)
check("LABELED MEAN", load("lab_mu", np.float32), ndi.mean(x, lab, idx), 1e-5)
check("LABELED VARIANCE", load("lab_va", np.float32), ndi.variance(x, lab, idx) * cnt / (cnt - 1), 1e-4)
check("LABELED MINIMUM", load("lab_mn", np.float32), ndi.minimum(x, lab, idx), 1e-6)
check("LABELED MAXIMUM", load("lab_mx", np.float32), ndi.maximum(x, lab, idx), 1e-6)
b = load("b", np.uint8, [53, 41]); lut = load("lut", np.float32).astype(np.float64); s = lut[b]
check("LUT", load("lutres", np.float32), [s.size, s.mean(), s.var(ddof=1)], 1e-5)
v = load("v", np.float32, [3, 20, 10]).astype(np.float64); vm = load("vm", np.uint8, [20, 10]) != 0
s = v[vm]
check("VECTOR", load("vec", np.float32), [s.size, s.mean(), s.var(ddof=1)], 1e-5)
y = load("y", np.float32, [300, 200]).astype(np.float64)
check("mean 1000, small noise", load("big", np.float32), [y.var(ddof=1), y.std(ddof=1), y.mean()], 1e-3)
print("compared", n)
'
finish

#!/usr/bin/env bash
# SOBEL, PREWITT and ROBERTS against scipy.ndimage.sobel (sum of the absolute
# gradients), scipy.ndimage.prewitt (their length) and the Roberts cross in
# NumPy, borders 0; REBIN against numpy.repeat, block means and a linear ramp.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle_lib.sh"

cat >"$work/cases.pro" <<'PRO'
seed = 21L
f = randomu(seed, 40, 30) * 200 - 100 & save_raw, 'f_in', f
b = byte(randomu(seed, 40, 30) * 256) & save_raw, 'b_in', b
foreach op, ['sobel', 'prewitt', 'roberts'] do begin
  save_raw, op + '_f', call_function(op, f)
  save_raw, op + '_d', call_function(op, double(f))
  save_raw, op + '_b', call_function(op, b)
  save_raw, op + '_l', call_function(op, long(f * 1000))
endforeach
save_raw, 'rb_up', rebin(f, 80, 90, /sample) & save_raw, 'rb_down', rebin(f, 20, 10)
save_raw, 'rb_bdown', rebin(b, 8, 15) & save_raw, 'rb_bpick', rebin(b, 10, 5, /sample)
save_raw, 'rb_up_lin', rebin(double(f), 160, 30)
end
PRO
run_pro cases.pro

run_py '
f = load("f_in", np.float32, [40, 30]); b = load("b_in", np.uint8, [40, 30])
for t, x, dt, tol in (("f", f, np.float32, 1e-5), ("d", f.astype(np.float64), np.float64, 1e-12),
                      ("b", b, np.int16, 0), ("l", (f * 1000).astype(np.int32), np.int32, 0)):
    x = x.astype(np.float64)
    if t == "l": x = np.trunc(f.astype(np.float32) * np.float32(1000)).astype(np.float64)
    sob = np.abs(ndi.sobel(x, axis=1)) + np.abs(ndi.sobel(x, axis=0))
    pre = np.hypot(ndi.prewitt(x, axis=1), ndi.prewitt(x, axis=0))
    if t in "bl": pre = np.trunc(pre)
    rob = np.zeros_like(x)
    rob[:-1, :-1] = np.abs(x[:-1, :-1] - x[1:, 1:]) + np.abs(x[1:, :-1] - x[:-1, 1:])
    for op, want, border in (("sobel", sob, 1), ("prewitt", pre, 1)):
        got = load(op + "_" + t, dt, [40, 30]).astype(np.float64)
        check(op + " " + t + " interior", got[1:-1, 1:-1], want[1:-1, 1:-1], tol)
        m = np.ones(got.shape, bool); m[1:-1, 1:-1] = False
        check(op + " " + t + " border", got[m], 0 * got[m])
    check("roberts " + t, load("roberts_" + t, dt, [40, 30]), rob, tol)
check("REBIN up with SAMPLE = numpy.repeat", load("rb_up", np.float32, [80, 90]), np.repeat(np.repeat(f, 3, axis=0), 2, axis=1))
check("REBIN down = block means", load("rb_down", np.float32, [20, 10]), f.reshape(10, 3, 20, 2).mean(axis=(1, 3)), 1e-6)
bi = b.astype(np.int64)
check("BYTE REBIN down truncates each pass", load("rb_bdown", np.uint8, [8, 15]),
      (bi.reshape(30, 8, 5).sum(axis=2) // 5).reshape(15, 2, 8).sum(axis=1) // 2)
check("BYTE REBIN with SAMPLE picks the first", load("rb_bpick", np.uint8, [10, 5]), b[::6, ::4])
up = load("rb_up_lin", np.float64, [160, 30])
xs = np.arange(160) / 4.0
want = np.array([np.interp(xs, np.arange(40), row) for row in f.astype(np.float64)])
check("REBIN up interpolates linearly, last interval flat", up, want, 1e-12)
print("compared", n)
'
finish

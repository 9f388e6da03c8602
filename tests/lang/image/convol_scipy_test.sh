#!/usr/bin/env bash
# CONVOL against scipy.ndimage.correlate (centred) and convolve (CENTER=0) for
# FLOAT and DOUBLE data in every edge mode, with kernels of odd and even
# extents, 1-D kernels on 2-D and 3-D arrays and a 3-D kernel.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle_lib.sh"

# name  array dims  kernel dims
shapes=("a2 [37,23] [3,3]" "e2 [37,23] [4,5]" "l2 [37,23] [5]" "l3 [13,7,5] [4]" "c3 [13,7,5] [3,2,3]")
modes=("none" "edge_truncate" "edge_wrap" "edge_zero" "edge_mirror" "edge_reflect" "edge_constant")
{
  echo "seed = 17L"
  for s in "${shapes[@]}"; do
    read -r name ad kd <<<"$s"
    echo "a = randomu(seed, $ad) * 10 - 3 & k = randomn(seed, $kd)"
    for t in float double; do
      echo "x = $t(a) & w = $t(k)"
      echo "save_raw, '${name}_${t}_in', x & save_raw, '${name}_${t}_k', w"
      for c in 1 0; do
        for m in "${modes[@]}"; do
          kwd=", center=$c"
          case $m in none) ;; edge_constant) kwd+=", edge_constant=2.5" ;; *) kwd+=", /$m" ;; esac
          echo "save_raw, '${name}_${t}_${m}_${c}', convol(x, w$kwd)"
        done
      done
    done
  done
} >"$work/cases.pro"
echo end >>"$work/cases.pro"
run_pro cases.pro

run_py '
shapes = [("a2", [37,23], [3,3]), ("e2", [37,23], [4,5]), ("l2", [37,23], [5]), ("l3", [13,7,5], [4]),
          ("c3", [13,7,5], [3,2,3])]
modes = {"none": ("constant", 0), "edge_truncate": ("nearest", 0), "edge_wrap": ("wrap", 0),
         "edge_zero": ("constant", 0), "edge_mirror": ("reflect", 0), "edge_reflect": ("mirror", 0),
         "edge_constant": ("constant", 2.5)}
for name, ad, kd in shapes:
    for t, dt, tol in (("float", np.float32, 2e-5), ("double", np.float64, 1e-12)):
        x = load(name + "_" + t + "_in", dt, ad).astype(np.float64)
        w = load(name + "_" + t + "_k", dt, kd).astype(np.float64)
        if len(kd) == 1 and len(ad) > 1:   # a 1-D kernel runs along the first dimension
            w = w.reshape((1,) * (len(ad) - 1) + (kd[0],))
        for c in (1, 0):
            for m, (mode, cval) in modes.items():
                got = load("%s_%s_%s_%d" % (name, t, m, c), dt, ad).astype(np.float64)
                if c:
                    want = ndi.correlate(x, w, mode=mode, cval=cval)
                    lo = [s // 2 for s in w.shape]; hi = [(s - 1) // 2 for s in w.shape]
                else:
                    want = ndi.convolve(x, w, mode=mode, cval=cval, origin=[-(s // 2) for s in w.shape])
                    lo = [s - 1 for s in w.shape]; hi = [0] * w.ndim
                interior = tuple(slice(l, x.shape[i] - h) for i, (l, h) in enumerate(zip(lo, hi)))
                if m == "none":   # edges take the bias, 0
                    mask = np.ones(x.shape, bool); mask[interior] = False
                    if np.any(got[mask] != 0): print("FAIL", name, t, m, c, "edges not 0")
                    got = got[interior]; want = want[interior]
                check("%s %s %s center %d" % (name, t, m, c), got, want, tol)
print("compared", n)
'
finish

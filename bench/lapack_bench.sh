#!/usr/bin/env bash
# Times the linear algebra module's routines beside their references (the
# method is described in bench/lib.sh):
#   lorenz  LSODE on the Lorenz system, 0..100 in 1000 calls of 0.1, beside
#           scipy.integrate.odeint over the same 1001 points (same tolerances),
#           with both derivative-evaluation counts;
#   gemm    p # q of two 1000 x 1000 DOUBLE through BLAS_GEMM, beside the
#           core's own kernel (the module off the path), NumPy's p @ q and the
#           same OpenBLAS called directly with one thread;
#   gemm4   a 4 x 4 DOUBLE product 10^6 times, through the module and without;
#   fft     MKL_FFT of 2^20 COMPLEX beside FFT(/CORE), numpy.fft.fft / N and
#           scipy.fft.fft(workers=-1) / N on complex128.
# The BLAS NumPy uses is printed first.
# Usage: bench/lapack_bench.sh [path/to/kwo [name ...]]
prefix=lapack
. "$(dirname "$0")/lib.sh"

want() { [[ "$only" == "  " || "$only" == *" $1 "* ]]; }
row() {  # label seconds reference-label reference-seconds
  printf '%-40s %10.4g s   %-14s %10.4g s   ratio %6.2fx\n' "$1" "$2" "$3" "$4" "$(calc "$4 / $2")"
}
# kwo_op with no modules on the path: the core's own code.
core_op() { KWO_DLM_PATH="$tmp/no-modules" kwo_op "$1"; }

openblas=/usr/lib/x86_64-linux-gnu/openblas64-pthread/libopenblas64.so.0
echo "NumPy's BLAS: $(readlink -f /usr/lib/x86_64-linux-gnu/libblas.so.3)"

if want lorenz; then
  lorenz='f = lambda y, t: [10 * (y[1] - y[0]), y[0] * (28 - y[2]) - y[1], y[0] * y[1] - 8 / 3 * y[2]]
from scipy.integrate import odeint
ts = np.linspace(0, 100, 1001)'
  row "LSODE, Lorenz 0..100 in 1000 calls" "$(kwo_op lorenz)" "odeint" \
    "$(np_op lorenz "$lorenz" 'r = odeint(f, [1.0, 1, 1], ts, rtol=1e-7, atol=1e-7)')"
  cat >"$tmp/lorenz_count.pro" <<'EOF'
function lapack_lorenz_counted, t, y
  common lapack_lorenz_n, n
  n = n + 1L
  return, lapack_lorenz_deriv(t, y)
end
common lapack_lorenz_n, n
n = 0L
y = [1d, 1, 1]
for i = 0, 999 do y = lsode(y, 0.1d * i, 0.1d, 'lapack_lorenz_counted', st)
print, 'LSODE derivative evaluations', n, '   state at 100:', y, format = '(a, i8, a, 3f12.5)'
end
EOF
  printf '.run %s\nexit\n' "$tmp/lorenz_count.pro" | KWO_PATH="$here" "$kwo" -quiet 2>&1 | grep 'evaluations'
  $py - "$lorenz" <<'PY'
import sys
import numpy as np
env = {"np": np}
exec(sys.argv[1], env)
r, info = env["odeint"](env["f"], [1.0, 1, 1], env["ts"], rtol=1e-7, atol=1e-7, full_output=True)
print("odeint derivative evaluations %8d   state at 100: %12.5f%12.5f%12.5f" % ((info["nfe"][-1],) + tuple(r[-1])))
PY
fi

if want gemm; then
  mk='rng = np.random.default_rng(1); p = rng.random((1000, 1000)); q = rng.random((1000, 1000))'
  direct="$mk"'
import ctypes
lib = ctypes.CDLL("'"$openblas"'")
lib.openblas_set_num_threads(1)
pf = np.asfortranarray(p); qf = np.asfortranarray(q); rf = np.zeros((1000, 1000), order="F")
n = ctypes.c_int64(1000); one = ctypes.c_double(1); zero = ctypes.c_double(0); nt = ctypes.c_char(b"N")
args = (ctypes.byref(nt), ctypes.byref(nt), ctypes.byref(n), ctypes.byref(n), ctypes.byref(n), ctypes.byref(one),
        pf.ctypes.data_as(ctypes.c_void_p), ctypes.byref(n), qf.ctypes.data_as(ctypes.c_void_p), ctypes.byref(n),
        ctypes.byref(zero), rf.ctypes.data_as(ctypes.c_void_p), ctypes.byref(n), ctypes.c_size_t(1), ctypes.c_size_t(1))'
  module=$(kwo_op gemm)
  row "p # q, 1000 x 1000 DOUBLE, BLAS_GEMM" "$module" "core's kernel" "$(core_op gemm)"
  row "" "$module" "NumPy p @ q" "$(np_op gemm "$mk" 'r = p @ q')"
  row "" "$module" "OpenBLAS, 1 th" "$(np_op gemm "$direct" 'lib.dgemm_(*args)')"
fi

if want gemm4; then
  module=$(kwo_op gemm4)
  row "4 x 4 DOUBLE product, per call" "$module" "core's path" "$(core_op gemm4)"
  row "" "$module" "NumPy p @ q" \
    "$(np_op gemm4 'rng = np.random.default_rng(1); p = rng.random((4, 4)); q = rng.random((4, 4))' 'r = p @ q')"
fi

if want fft; then
  mk='N = 2**20; j = np.arange(N, dtype=np.float32); x = (np.sin(j * np.float32(0.37)) + 1j * np.cos(j * np.float32(0.11))).astype(np.complex64)'
  module=$(kwo_op fft)
  core=$(kwo_op fft_core)
  row "MKL_FFT, 2^20 COMPLEX" "$module" "FFT(/CORE)" "$core"
  row "" "$module" "numpy.fft / N" "$(np_op fft "$mk" 'y = np.fft.fft(x) / N')"
  row "" "$module" "scipy.fft, w=-1" \
    "$(np_op fft "$mk; import scipy.fft; x = x.astype(np.complex128)" 'y = scipy.fft.fft(x, workers=-1) / N')"
fi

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
#   fft     MKL_FFT of 2^20 and 10^6 COMPLEX beside FFT(/CORE), numpy.fft.fft / N
#           and scipy.fft.fft(workers=-1) / N on complex128, and FFT of 1024
#           points 10^4 times handed over beside FFT(/CORE);
#   la      LA_LUDC, LA_INVERT, LA_EIGENQL (METHOD 2 and 0), LA_SVD (GESVD and
#           /DIVIDE_CONQUER) and LA_LEAST_SQUARES on 1000^2 and 2000^2 DOUBLE
#           beside SciPy on the same OpenBLAS build (its 32-bit-integer
#           flavour, unpacked from Debian's libopenblas0-pthread into a scratch
#           directory and put first on LD_LIBRARY_PATH for that Python only)
#           with the same thread count, one, and beside NumPy/SciPy on the
#           machine's default BLAS at 1000^2.
# The BLAS NumPy uses by default is printed first.
# The first call of the module in each program is untimed: it loads the module
# (the LA_* statements run once on a 200 x 200 matrix first).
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
  mk6='N = 10**6; j = np.arange(N, dtype=np.float32); x = (np.sin(j * np.float32(0.37)) + 1j * np.cos(j * np.float32(0.11))).astype(np.complex64)'
  module=$(kwo_op fft6)
  row "MKL_FFT, 10^6 COMPLEX" "$module" "FFT(/CORE)" "$(kwo_op fft6_core)"
  row "" "$module" "scipy.fft, w=-1" \
    "$(np_op fft6 "$mk6; import scipy.fft; x = x.astype(np.complex128)" 'y = scipy.fft.fft(x, workers=-1) / N')"
  module=$(kwo_op fft1k)
  row "FFT of 1024 COMPLEX, handed over, per call" "$module" "FFT(/CORE)" "$(kwo_op fft1k_core)"
  row "" "$module" "numpy.fft / N" "$(np_op fft1k "${mk6/N = 10\*\*6/N = 1024}" 'y = np.fft.fft(x) / N')"
fi

if want la; then
  # NumPy/SciPy on OpenBLAS without touching the machine's BLAS choice: the
  # 32-bit-integer OpenBLAS package unpacked into a scratch directory.
  obdir=${LAPACK_BENCH_OPENBLAS:-${XDG_CACHE_HOME:-$HOME/.cache}/kwo-bench/openblas}
  oblib=$obdir/usr/lib/x86_64-linux-gnu/openblas-pthread
  if [[ ! -e $oblib/libblas.so.3 ]]; then
    mkdir -p "$obdir"
    (cd "$tmp" && apt-get download libopenblas0-pthread >/dev/null 2>&1 && dpkg-deb -x libopenblas0-pthread_*.deb "$obdir") ||
      { echo "could not unpack libopenblas0-pthread into $obdir" >&2; exit 1; }
  fi
  # Times one statement of a program (module calls) and of Python: reps per figure.
  # The statement runs once, untimed, on a 200 x 200 matrix first: that
  # loads the module and lets the library set up its buffers, as the warm-up
  # run does on the Python side.
  la_kwo() {  # n setup statement reps ('&' separates lines)
    local full="$tmp/la_full.pro" setup="$tmp/la_setup.pro" m
    {
      for m in 200 "$1"; do
        printf 'a = randomu(1, %d, %d, /double)\na[lindgen(%d) * %d] = a[lindgen(%d) * %d] + %d\n' \
          "$m" "$m" "$m" $((m + 1)) "$m" $((m + 1)) "$m"
        printf 'b = randomu(2, %d, /double)\n' "$m"
        [[ -n $2 ]] && printf '%s\n' "${2//&/$'\n'}"
        [[ $m == 200 ]] && printf '%s\n' "${3//&/$'\n'}"
      done
    } > "$setup"
    { cat "$setup"; printf 'for k = 1, %d do begin ; timed\n' "$4"
      IFS='&' read -ra lines <<<"$3"
      for line in "${lines[@]}"; do printf '%s ; timed\n' "$line"; done
      printf 'endfor ; timed\nend\n'; } > "$full"
    echo end >> "$setup"
    calc "($(best_kwo "$full") - $(best_kwo "$setup")) / $4"
  }
  la_py() {  # n setup statement reps tries [env...]
    local n=$1 s=$2 st=$3 r=$4 t=$5
    shift 5
    env "$@" $py - "$n" "$s" "$st" "$r" "$t" <<'PY'
import sys, time
import numpy as np, scipy.linalg as sl, scipy.linalg.lapack as la
n, setup, stmt, reps, tries = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
rng = np.random.default_rng(1)
env = {"np": np, "sl": sl, "la": la, "a": rng.random((n, n)) + n * np.eye(n), "b": rng.random(n)}
exec(setup, env)
code = compile(stmt, "<bench>", "exec")
exec(code, env)
best = float("inf")
for _ in range(tries):
    t0 = time.perf_counter()
    for _ in range(reps):
        exec(code, env)
    best = min(best, (time.perf_counter() - t0) / reps)
print(best)
PY
  }
  cases=(  # label | kwo setup | kwo statement | python setup | python statement
    "LA_LUDC||c = a & la_ludc, c, ind||sl.lu_factor(a)"
    "LA_INVERT||c = la_invert(a)||c = sl.inv(a)"
    "LA_EIGENQL METHOD 2 (eigh, evd)|s = a + transpose(a)|e = la_eigenql(s, eigenvectors = v, method = 2)|s = a + a.T|e, v = sl.eigh(s, driver='evd')"
    "LA_EIGENQL METHOD 0 (eigh, evx)|s = a + transpose(a)|e = la_eigenql(s, eigenvectors = v, method = 0)|s = a + a.T|e, v = sl.eigh(s, driver='evx')"
    "LA_SVD (GESVD)||la_svd, a, w, u, v||u, w, v = sl.svd(a, lapack_driver='gesvd')"
    "LA_SVD, /DIVIDE_CONQUER (GESDD)||la_svd, a, w, u, v, /divide_conquer||u, w, v = sl.svd(a, lapack_driver='gesdd')"
    "LA_LEAST_SQUARES (GELS)||x = la_least_squares(a, b)|lw = int(la.dgels_lwork(*a.shape, 1)[0])|x = la.dgels(a, b, lwork=lw)"
  )
  for n in 1000 2000; do
    for c in "${cases[@]}"; do
      IFS='|' read -r label ks kst ps pst <<<"$c"
      # Enough repetitions that the start-up noise of a program run stays small.
      case "$label" in
        LA_LUDC* | LA_INVERT* | LA_LEAST*) reps=$((n == 1000 ? 10 : 3)) ;;
        *) reps=$((n == 1000 ? 2 : 1)) ;;
      esac
      module=$(la_kwo "$n" "$ks" "$kst" "$reps")
      row "$label, ${n}^2" "$module" "SciPy, OpenBLAS" \
        "$(la_py "$n" "$ps" "$pst" "$reps" "$tries" LD_LIBRARY_PATH="$oblib" OPENBLAS_NUM_THREADS=1)"
      [[ $n == 1000 ]] && row "" "$module" "SciPy, default" "$(la_py "$n" "$ps" "$pst" 1 1)"
    done
  done
fi

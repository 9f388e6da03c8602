#!/usr/bin/env bash
# Times procedures of the numerical kit beside NumPy and SciPy on the same
# data and prints the ratios (the method is described in bench/lib.sh):
#   erf      MATHSTAT_135 'ERF' on 10^7 DOUBLE vs scipy.special.erf
#   inv      MATHSTAT_152 inverse of 1000^2 DOUBLE vs numpy.linalg.inv
#   svd      MATHSTAT_193 values and vectors of 1000^2 vs numpy.linalg.svd
#   rfft     MATHSTAT_140 real FFT of 2^20 points vs numpy.fft.rfft
#   rfftblk  the same with an init block from MATHSTAT_141
#   quad     MATHSTAT_150 with a language integrand vs scipy.integrate.quad
#            with Python integrands (one of the math module's functions,
#            one of NumPy's): time per integrand evaluation
#   normal   MATHSTAT_181 10^7 normal deviates vs RandomState.standard_normal
#   regress  MATHSTAT_162 10^6 x 10 with an intercept vs numpy.linalg.lstsq
#   ranks    MATHSTAT_183 ranks of 10^7 vs scipy.stats.rankdata
#   simplestat MATHSTAT_187 of a 10^7 x 4 matrix vs NumPy's mean, var, min
#            and max per column
# Usage: bench/imsl_kit_bench.sh [path/to/kwo [name ...]]
prefix=imsl_kit
. "$(dirname "$0")/lib.sh"

mat='n = 1000; m = np.sin(np.arange(n * n, dtype=float).reshape(n, n) * 0.37) + np.eye(n) * n'
both "ERF, 10^7 DOUBLE" erf 'n = 10**7; x = np.arange(n) * (6 / n) - 3' 'r = sc.erf(x)'
both "Inverse, 1000^2 DOUBLE" inv "$mat" 'r = np.linalg.inv(m)'
both "SVD with vectors, 1000^2 DOUBLE" svd "$mat" 'u, sv, v = np.linalg.svd(m)'
rf='n = 2**20; j = np.arange(n, dtype=float); p = np.sin(j * 0.37) + np.cos(j * 0.011)'
both "Real FFT, 2^20 DOUBLE" rfft "$rf" 'q = np.fft.rfft(p)'
both "Real FFT, 2^20 DOUBLE, init block" rfftblk "$rf" 'q = np.fft.rfft(p)'

# Quadrature: both sides make the same 315 evaluations per call (the same
# 21-point Gauss-Kronrod subdivision); the figures are per evaluation.
if [[ "$only" == "  " || "$only" == *" quad "* ]]; then
  nev=$(printf '.run %s\nprint, nev\n' "$here/imsl_kit_quad.pro" | "$kwo" -quiet 2>/dev/null | tail -n 1 | tr -d ' ')
  stmt='r = integrate.quad(f, 0, 2, epsabs=1e-10, epsrel=1e-10, limit=500)'
  k=$(kwo_op quad)
  for lib in math np; do
    setup="from scipy import integrate; import math; f = lambda x: $lib.exp(-x) * $lib.sqrt(x) + $lib.cos(3 * x)"
    pnev=$($py -c "import numpy as np; $setup; print(integrate.quad(f, 0, 2, epsabs=1e-10, epsrel=1e-10, limit=500, full_output=1)[2]['neval'])")
    p=$(np_reps=${np_reps:-$([ $lib = np ] && echo 20 || echo 200)} np_op quad "$setup" "$stmt")
    report "Quadrature, per evaluation, $lib (us)" "$(calc "$k / $nev * 1e6")" "$(calc "$p / $pnev * 1e6")"
  done
fi

both "Normal deviates, 10^7 DOUBLE" normal 'g = np.random.RandomState(1); n = 10**7' 'r = g.standard_normal(n)'
both "Regression, 10^6 x 10 + intercept" regress \
  'n = 10**6; c = 10; j = np.arange(n * c, dtype=float).reshape(n, c); x = np.sin(j * 0.37) + np.cos(j * 0.0011); y = x[:, 0] * 2 - x[:, 3] + 0.5 * np.sin(np.arange(n, dtype=float)); a = np.hstack([np.ones((n, 1)), x])' \
  'r = np.linalg.lstsq(a, y, rcond=None)'
both "Ranks, 10^7 DOUBLE" ranks \
  'import scipy.stats as st; n = 10**7; j = np.arange(n, dtype=float); x = np.trunc(np.sin(j * 0.37) * 1e6) + np.sin(j) ** 2 * 0.5' \
  'r = st.rankdata(x)'
both "Simple statistics, 10^7 x 4 DOUBLE" simplestat \
  'n = 10**7; x = np.sin(np.arange(4 * n, dtype=float).reshape(n, 4) * 0.37) * 100 + 3' \
  'r = (x.mean(axis=0), x.var(axis=0, ddof=1), x.min(axis=0), x.max(axis=0))'


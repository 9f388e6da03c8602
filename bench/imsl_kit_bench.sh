#!/usr/bin/env bash
# Times procedures of the numerical kit beside NumPy and SciPy on the same
# data and prints the ratios (the method is described in bench/lib.sh):
#   erf      MATHSTAT_135 'ERF' on 10^7 DOUBLE vs scipy.special.erf
#   inv      MATHSTAT_152 inverse of 1000^2 DOUBLE vs numpy.linalg.inv
#   svd      MATHSTAT_193 values and vectors of 1000^2 vs numpy.linalg.svd
#   rfft     MATHSTAT_140 real FFT of 2^20 points vs numpy.fft.rfft
#   rfftblk  the same with an init block from MATHSTAT_141
#   quad     MATHSTAT_150 with a language integrand vs scipy.integrate.quad
#            with a Python one: time per integrand evaluation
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
  setup='from scipy import integrate; import math; f = lambda x: math.exp(-x) * math.sqrt(x) + math.cos(3 * x)'
  stmt='r = integrate.quad(f, 0, 2, epsabs=1e-10, epsrel=1e-10, limit=500)'
  pnev=$($py -c "$setup; print(integrate.quad(f, 0, 2, epsabs=1e-10, epsrel=1e-10, limit=500, full_output=1)[2]['neval'])")
  k=$(kwo_op quad)
  p=$(np_op quad "$setup" "$stmt")
  report "Quadrature, per evaluation (us, not s)" "$(calc "$k / $nev * 1e6")" "$(calc "$p / $pnev * 1e6")"
fi

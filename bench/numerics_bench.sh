#!/usr/bin/env bash
# Times the numerical methods library beside SciPy and prints the ratio (the
# method is described in bench/lib.sh).
# Usage: bench/numerics_bench.sh [path/to/kwo [name ...]] (names: ludc, lusol,
# choldc, svdc, eigen, hqr, sprsax, sprsab, sprstp, linbcg, newton100,
# broyden100, newton300, broyden300, dfpmin20, dfpmin100, powell, qromb,
# mrqmin, cmin, splinit, splinterp, legendre, beta, lnp, wtn, fzroots; default
# all). The solvers and minimisers also print their user-function calls per
# run beside SciPy's function evaluations.
prefix=numerics
. "$(dirname "$0")/lib.sh"

imp='import scipy.linalg as sl, scipy.sparse as sp, scipy.integrate as si, scipy.interpolate as sint, scipy.signal as sg'
mat='a = np.cos(0.7 * np.arange(N * N)).reshape(N, N); a[np.diag_indices(N)] += N'
sym='i = np.arange(N); a = 1 / (1 + np.abs(i[:, None] - i[None, :])); a[np.diag_indices(N)] += N'
five='m = 1000; n = m * m; i = np.arange(n); A = sp.csr_matrix((np.r_[np.full(n, 4.0), np.full(n - 1, -1.2), np.full(n - 1, -0.8), np.full(2 * (n - m), -1.0)], (np.r_[i, i[:-1], i[1:], i[:-m], i[m:]], np.r_[i, i[1:], i[:-1], i[m:], i[:-m]])), shape=(n, n)); x = np.sin(np.arange(n, dtype=float))'

both "LUDC, 1000x1000 DOUBLE" ludc "$imp; N = 1000; $mat" 'lu = sl.lu_factor(a)'
both "LUSOL, 1000 unknowns" lusol "$imp; N = 1000; $mat; lu = sl.lu_factor(a); b = np.sin(np.arange(N))" \
  'x = sl.lu_solve(lu, b)'
both "CHOLDC, 1000x1000 DOUBLE" choldc "$imp; N = 1000; $sym" 'c = sl.cho_factor(a, lower=True)'
both "SVDC with U and V, 300x300 DOUBLE" svdc "$imp; a = np.cos(0.7 * np.arange(90000)).reshape(300, 300) + 2" \
  'u, w, v = sl.svd(a)'
both "TRIRED+TRIQL, 500x500 DOUBLE" eigen "$imp; N = 500; $sym; a[np.diag_indices(N)] -= N" 'w, z = sl.eigh(a)'
both "ELMHES+HQR, 300x300 DOUBLE" hqr "$imp; a = np.cos(0.7 * np.arange(90000)).reshape(300, 300)" \
  'w = sl.eigvals(a)'
both "SPRSAX, five-point 10^6" sprsax "$imp; $five" 'y = A @ x'
both "SPRSAB, five-point 10^6" sprsab "$imp; $five" 'p = A @ A'
both "SPRSTP, five-point 10^6" sprstp "$imp; $five" 't = A.T.tocsr()'
# Solvers and minimisers: user-function calls per run of kwo (the programs'
# counter) and of SciPy (the count the statement prints).
calls() {  # name python_setup python_statement_printing_the_count
  [[ "$only" == "  " || "$only" == *" $1 "* ]] || return 0
  local k s
  k=$(printf '.run %s\ncommon numerics_bench_calls, calls\nprint, calls / %d\nexit\n' "$here/${prefix}_$1.pro" \
      "$(reps "$1")" | KWO_PATH="$here" "$kwo" -quiet 2>/dev/null | tail -n 1 | tr -d ' ')
  s=$($py -c "import numpy as np
$2
$3" 2>/dev/null)
  printf '  %-34s kwo %s   scipy %s\n' "user-function calls per run" "$k" "$s"
}
sla='import scipy.sparse.linalg as sla'
tri='import scipy.optimize as so; f = lambda x: (3 - 2 * x) * x - np.r_[0, x[:-1]] - 2 * np.r_[x[1:], 0] + 1'
ros='import scipy.optimize as so; f = lambda x: np.sum(100 * (x[1::2] - x[::2]**2)**2 + (1 - x[::2])**2)
def g(x):
    r = np.zeros_like(x); o, e = x[::2], x[1::2]
    r[::2] = -400 * o * (e - o**2) - 2 * (1 - o); r[1::2] = 200 * (e - o**2); return r'
both "LINBCG ITOL=1, five-point 10^6, 24 it" linbcg \
  "$imp; $sla; $five; b = np.sin(np.arange(n)); M = sp.diags(1 / A.diagonal()); z = np.zeros(n)" \
  'r = sla.bicg(A, b, x0=z, tol=1e-30, atol=0, maxiter=24, M=M)'
for n in 100 300; do
  both "NEWTON, Broyden tridiagonal n=$n" newton$n "$tri; N = $n" 'x = so.fsolve(f, -np.ones(N))'
  calls newton$n "$tri" "print(so.fsolve(f, -np.ones($n), full_output=True)[1]['nfev'])"
  both "BROYDEN, Broyden tridiagonal n=$n" broyden$n "$tri; N = $n" 'x = so.fsolve(f, -np.ones(N))'
  calls broyden$n "$tri" "print(so.fsolve(f, -np.ones($n), full_output=True)[1]['nfev'])"
done
for n in 20 100; do
  both "DFPMIN, extended Rosenbrock n=$n" dfpmin$n "$ros
x0 = np.tile([-1.2, 1], $n // 2)" "r = so.minimize(f, x0, jac=g, method='BFGS', options={'gtol': 1e-5})"
  calls dfpmin$n "$ros" "r = so.minimize(f, np.tile([-1.2, 1], $n // 2), jac=g, method='BFGS', options={'gtol': 1e-5}); print(r.nfev + r.njev, '(function and gradient)')"
done
both "POWELL, Rosenbrock n=2" powell "$ros" \
  "r = so.minimize(f, [-1.2, 1], method='Powell', options={'xtol': 1e-10, 'ftol': 1e-10})"
calls powell "$ros" "print(so.minimize(f, [-1.2, 1], method='Powell', options={'xtol': 1e-10, 'ftol': 1e-10}).nfev)"
both "QROMB exp(-x)sin(10x) to 1e-10" qromb "$imp; f = lambda x: np.exp(-x) * np.sin(10 * x)" \
  'r = si.romberg(f, 0, 3, tol=1e-10, rtol=1e-10)'
fit='import scipy.optimize as so; x = np.arange(100) / 10; y = 3 * np.exp(-0.4 * x) + 1 + 0.01 * np.sin(7 * x); s = np.full(100, 0.05)
m = lambda x, a, b, c: a * np.exp(-b * x) + c
j = lambda x, a, b, c: np.c_[np.exp(-b * x), -a * x * np.exp(-b * x), np.ones_like(x)]'
both "MRQMIN, 100 points, 3 parameters" mrqmin "$fit" 'p, c = so.curve_fit(m, x, y, p0=[2, 0.3, 0.5], sigma=s, jac=j)'
calls mrqmin "$fit" "r = so.curve_fit(m, x, y, p0=[2, 0.3, 0.5], sigma=s, jac=j, full_output=True); print(r[2]['nfev'], 'vector calls of 100 points')"
slsqp='import scipy.optimize as so; f = lambda x: (x[0] - 1)**2 + (x[1] - 2.5)**2
c = [{"type": "ineq", "fun": lambda x: x[0] - 2 * x[1] + 2}, {"type": "ineq", "fun": lambda x: -x[0] - 2 * x[1] + 6}, {"type": "ineq", "fun": lambda x: -x[0] + 2 * x[1] + 2}, {"type": "eq", "fun": lambda x: x[0] + x[1] - 3}]'
both "CONSTRAINED_MIN (SLSQP), 2 variables" cmin "$slsqp" \
  "r = so.minimize(f, [2, 0], method='SLSQP', bounds=[(0, None), (0, None)], constraints=c)"
calls cmin "$slsqp" "print(so.minimize(f, [2, 0], method='SLSQP', bounds=[(0, None), (0, None)], constraints=c).nfev, 'objective calls')"
both "SPL_INIT, 10^6 points" splinit "$imp; x = np.arange(10**6) / 1000; y = np.sin(x)" \
  's = sint.CubicSpline(x, y, bc_type="natural")'
both "SPL_INTERP, 10^6 points" splinterp \
  "$imp; x = np.arange(10**6) / 1000; s = sint.CubicSpline(x, np.sin(x), bc_type='natural'); xi = np.random.rand(10**6) * 999" \
  'yi = s(xi)'
both "LEGENDRE l=10 m=3, 10^7 DOUBLE" legendre "x = np.arange(10**7) / 1e7" 'p = sc.lpmv(3, 10, x)'
both "NR_BETA, 10^7 DOUBLE" beta "z = 1 + np.arange(10**7) / 1e6" 'b = sc.beta(z, 2.5)'
both "LNP_TEST, 10^4 points" lnp \
  "$imp; t = np.arange(10**4) + np.random.rand(10**4); y = np.sin(2 * np.pi * t / 10); f = 2 * np.pi * (np.arange(2 * 10**4) + 1) / (4 * (t.max() - t.min()))" \
  'p = sg.lombscargle(t, y - y.mean(), f)'
if $py -c 'import pywt' 2>/dev/null; then
  both "WTN D4, 2048x2048 FLOAT (numpy: pywt)" wtn \
    "import pywt; a = np.random.rand(2048, 2048).astype(np.float32)" \
    'w = pywt.wavedec2(a, "db2", mode="periodization")'
elif [[ "$only" == "  " || "$only" == *" wtn "* ]]; then
  report "WTN D4, 2048x2048 FLOAT (no pywt: numpy 0)" "$(kwo_op wtn)" 0
fi
both "FZ_ROOTS, degree 100" fzroots "c = 1 + np.arange(101) / 100" 'r = np.roots(c[::-1])'

#!/usr/bin/env bash
# Times the numerical methods library beside SciPy and prints the ratio (the
# method is described in bench/lib.sh).
# Usage: bench/numerics_bench.sh [path/to/kwo [name ...]] (names: ludc, lusol,
# choldc, svdc, eigen, hqr, sprsax, sprsab, sprstp, qromb, splinit, splinterp,
# legendre, beta, lnp, wtn, fzroots; default all)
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
both "QROMB exp(-x)sin(10x) to 1e-10" qromb "$imp; f = lambda x: np.exp(-x) * np.sin(10 * x)" \
  'r = si.romberg(f, 0, 3, tol=1e-10, rtol=1e-10)'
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

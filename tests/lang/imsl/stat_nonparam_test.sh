#!/usr/bin/env bash
# Nonparametric tests and exact tests of two-way tables (MATHSTAT_252-261,
# 265, 269, 253, 254) against scipy.stats and small NumPy computations
# (full enumeration of tables, Jonckheere's J by pairs, Cochran's Q by its
# formula), then the refusals and the callback guard.
. "$(dirname "$0")/../lib/testlib.sh"
/usr/bin/python3 -W ignore - "$work/cases.pro" "$(dirname "$0")/fixtures" <<'PY' || { echo "FAIL: cases not made"; exit 1; }
import sys, itertools
import numpy as np
from scipy import stats
w = open(sys.argv[1], "w").write
sys.path.insert(0, sys.argv[2])
from stat_literals import lit, arr
def ints(v): return "[" + ", ".join(f"{int(x)}L" for x in np.ravel(v)) + "]"
w("function cdf_norm, x\n  return, 0.5d * (1 + erf(x / sqrt(2d)))\nend\n")
w("pro check, name, got, want, tol\n  if n_elements(tol) eq 0 then tol = 1d-9\n"
  "  if max(abs(got - want)) gt tol * (max(abs(want)) > 1) then print, 'BAD ', name, got, want\nend\n")
w("pro cases\ns = 7L & nc = 0 & r = 0d\n")
def ok(): w("if s ne 0 then print, 'BAD status' & nc = nc + 1\n")
rng = np.random.default_rng(5)
# Cochran's Q
for x in [np.array([[1,1,0],[1,1,1],[0,1,0],[1,1,0],[0,0,0],[1,1,1],[1,0,0],[1,1,0]]), rng.integers(0, 2, (12, 4))]:
    n, k = x.shape; R = x.sum(1); C = x.sum(0); N = x.sum()
    q = (k - 1) * (k * (C**2).sum() - N**2) / (k * N - (R**2).sum())
    w(f"q = 0d & MATHSTAT_252, 5L, s, {arr(x)}, {n}L, {k}L, q, r\n")
    w(f"check, 'cochran q', q, {lit(q)} & check, 'cochran p', r, {lit(stats.chi2.sf(q, k - 1))}\n"); ok()
# exact tests: 2 x 2 against fisher_exact, r x c against enumeration
def enum_p(t):
    t = np.array(t); rs, cs = t.sum(1), t.sum(0); N = t.sum()
    from math import lgamma
    lc = sum(lgamma(v + 1) for v in rs) + sum(lgamma(v + 1) for v in cs) - lgamma(N + 1)
    lp = lambda m: lc - sum(lgamma(v + 1) for v in np.ravel(m))
    obs = lp(t); tot = 0; p = 0
    r, c = t.shape
    for cells in itertools.product(*[range(min(rs[i], cs[j]) + 1) for i in range(r - 1) for j in range(c - 1)]):
        m = np.zeros((r, c), int); m[:r-1, :c-1] = np.reshape(cells, (r - 1, c - 1))
        m[:r-1, c-1] = rs[:r-1] - m[:r-1, :c-1].sum(1); m[r-1, :] = cs - m[:r-1, :].sum(0)
        if (m < 0).any(): continue
        v = np.exp(lp(m)); tot += v
        if lp(m) <= obs + 1e-7: p += v
    return p, np.exp(obs), tot
for t in [[[3, 1], [1, 3]], [[10, 2], [3, 15]], [[3, 1, 2], [1, 3, 2]], [[2, 0, 3], [1, 4, 0], [3, 1, 1]], [[0, 3], [0, 4]]]:
    t = np.array(t); r, c = t.shape
    p, pt, tot = enum_p(t)
    if r == 2 and c == 2 and t.sum(0).min() > 0: assert abs(p - stats.fisher_exact(t)[1]) < 1e-12
    w(f"p = 0d & pt = 0d & ch = 0d & MATHSTAT_253, 5L, s, {arr(t)}, {r}L, {c}L, p, pt, ch, r\n")
    w(f"check, 'enum {t.tolist()}', [r, p, pt], {arr([p, p, pt])} & check, 'enum check', ch, 0d\n"); ok()
    w(f"wk = [100000L, 100000, 1, 0] & MATHSTAT_254, 5L, s, {arr(t)}, {r}L, {c}L, p, pt, nix, [5d, 80, 1], wk, 1L, r\n")
    w(f"check, 'network {t.tolist()}', [r, p, pt], {arr([p, p, pt])} & if wk[3] lt 1 then print, 'BAD largest'\n"); ok()
    w(f"MATHSTAT_253, 4L, s, {arr(t).replace('d', 'e')}.replace('e', 'e'), {r}L, {c}L, nix, nix, nix, r\n".replace(".replace('e', 'e')", "")
      .replace(arr(t).replace('d', 'e'), "float(" + arr(t) + ")").replace(", r\n", ", rf\n").replace("MATHSTAT_253, 4L", "rf = 0.0 & MATHSTAT_253, 4L"))
    w(f"check, 'enum single', rf, {lit(p)}, 1d-6\n"); ok()
# the network's chi-squared approximation on a large table
t = np.array([[30, 22, 25], [18, 35, 27]]); x2, pa, _, _ = stats.chi2_contingency(t, correction=False)
w(f"wk = [100000L, 100000, 1, 0] & MATHSTAT_254, 5L, s, {arr(t)}, 2L, 3L, nix, nix, nix, [5d, 80, 1], wk, 0L, r\n")
w(f"check, 'network approximated', r, {lit(pa)}\n"); ok()
# tie statistics
x = np.array([3., 1, 2, 3, 3, 5, 2, 7, 7, 7, 7, 0.5])
_, cnt = np.unique(x, return_counts=True); t = cnt.astype(float)
ts = [(t*(t-1)/2).sum(), (t*(t-1)*(2*t+5)).sum(), (t*(t-1)*(t-2)).sum(), (t**3 - t).sum()]
w(f"o = dblarr(4) & MATHSTAT_257, 5L, s, {arr(x)}, {len(x)}L, 0d, o\ncheck, 'ties', o, {arr(ts)}\n"); ok()
w(f"o = dblarr(4) & MATHSTAT_257, 5L, s, {arr(x + [0, 0, 0.01, 0, 0, 0, 0, 0, 0, 0, 0, 0])}, {len(x)}L, 0.05d, o\ncheck, 'ties with fuzz', o, {arr(ts)}\n"); ok()
# Kruskal-Wallis and Friedman
for groups in [[[2.9, 3.0, 2.5, 2.6, 3.2], [3.8, 2.7, 4.0, 2.4], [2.8, 3.4, 3.7, 2.2, 2.0]], [[1, 2, 2, 3], [2, 3, 3, 4, 5], [5, 5, 6]]]:
    h, p = stats.kruskal(*groups); ni = [len(g) for g in groups]
    w(f"o = dblarr(4) & MATHSTAT_260, 5L, s, {ints(ni)}, {arr(np.concatenate(groups))}, {len(ni)}L, 0d, o\n")
    w(f"check, 'kruskal', o[0:1], {arr([h, p])} & check, 'kruskal df', o[3], {len(ni) - 1}d\n"); ok()
for x in [rng.normal(size=(8, 4)), np.array([[1, 2, 2, 4], [2, 1, 3, 3], [1, 1, 2, 3], [4, 3, 2, 1], [1, 3, 2, 2], [2, 2, 3, 4]], float)]:
    n, k = x.shape; chi, p = stats.friedmanchisquare(*x.T)
    rk = np.array([stats.rankdata(row) for row in x]); R = rk.sum(0); A = (rk**2).sum()
    F = (n - 1) * chi / (n * (k - 1) - chi); df2 = (n - 1) * (k - 1)
    lsd = stats.t.ppf(0.975, df2) * np.sqrt(2 * (n * A - (R**2).sum()) / df2)
    w(f"st = dblarr(4) & lsd = 0d & rs = dblarr({k}) & MATHSTAT_261, 5L, s, {arr(x)}, {n}L, {k}L, 0d, 0.05d, st, lsd, rs, r\n")
    w(f"check, 'friedman p', r, {lit(p)} & check, 'friedman stats', st, {arr([chi, p, F, stats.f.sf(F, k - 1, df2)])}\n")
    w(f"check, 'friedman sums', rs, {arr(R)} & check, 'friedman lsd', lsd, {lit(lsd)}\n"); ok()
# Jonckheere's trend test
groups = [[10, 12, 14, 16], [12, 18, 20, 22], [20, 25, 27, 30]]
v = np.concatenate(groups); N = len(v); ni = np.array([len(g) for g in groups])
J = sum((np.array(b)[:, None] > np.array(a)).sum() + 0.5 * (np.array(b)[:, None] == np.array(a)).sum()
        for i, a in enumerate(groups) for b in groups[i + 1:])
_, tc = np.unique(v, return_counts=True); t = tc.astype(float)
E = (N**2 - (ni**2).sum()) / 4
V = (N*(N-1)*(2*N+5) - (ni*(ni-1)*(2*ni+5)).sum() - (t*(t-1)*(2*t+5)).sum()) / 72 \
    + (ni*(ni-1)*(ni-2)).sum() * (t*(t-1)*(t-2)).sum() / (36*N*(N-1)*(N-2)) + (ni*(ni-1)).sum() * (t*(t-1)).sum() / (8*N*(N-1))
z = (J - E) / np.sqrt(V)
w(f"o = dblarr(6) & MATHSTAT_259, 5L, s, {ints(ni)}, {arr(v)}, 3L, o\ncheck, 'jonckheere', o, {arr([J, E, V, z, stats.norm.sf(z), stats.norm.cdf(z)])}\n"); ok()
# Cox-Stuart and Noether
x = np.array([5., 7, 6, 9, 8, 12, 11, 11, 14, 13, 12, 15, 17])
c = (len(x) + 1) // 2; d = x[c:] - x[:len(x) - c]; npl = (d > 0).sum(); nmi = (d < 0).sum(); nt = (d == 0).sum(); m = npl + nmi
B = stats.binom
cs = [B.sf(npl - 1, m, .5), B.cdf(npl, m, .5), B.sf(npl + nt - 1, m + nt, .5), B.cdf(npl + nt, m + nt, .5),
      B.sf(npl - 1, m + nt, .5), B.cdf(npl, m + nt, .5), stats.norm.sf((npl - .5 - m / 2) / np.sqrt(m / 4)), stats.norm.cdf((npl + .5 - m / 2) / np.sqrt(m / 4))]
w(f"p = dblarr(8) & st = dblarr(4) & nt = 0L & MATHSTAT_256, 5L, s, {arr(x)}, {len(x)}L, nix, 0d, st, nt, p\n")
w(f"check, 'cox-stuart', p, {arr(cs)} & check, 'cox-stuart stats', [st, nt], {arr([npl, nmi, nt, len(x) - c, nt])}\n"); ok()
# Cox-Stuart on the dispersions (ranges, then standard deviations) of groups of 3
xd = rng.normal(size=30) * np.repeat(np.linspace(1, 3, 10), 3)
for ids, disp in [(0, np.ptp(xd.reshape(10, 3), 1)), (1, xd.reshape(10, 3).std(1, ddof=1))]:
    c = 5; d = disp[c:] - disp[:c]; npl = int((d > 0).sum()); m = int((d != 0).sum())
    w(f"p = dblarr(8) & st = dblarr(4) & nt = 0L & MATHSTAT_256, 5L, s, {arr(xd)}, 30L, [3L, {ids}L], 0d, st, nt, p\n")
    w(f"check, 'cox-stuart dispersion {ids}', [p[0:1], st], {arr([B.sf(npl - 1, m, .5), B.cdf(npl, m, .5), npl, m - npl, 5 - m, 5])}\n"); ok()
tr = x[:12].reshape(4, 3); mono = sum(1 for a, b, cc in tr if (a < b < cc) or (a > b > cc)); tied = sum(1 for a, b, cc in tr if len({a, b, cc}) < 3); used = 4 - tied
ns = [B.sf(mono - 1, used, 1/3), B.cdf(mono, used, 1/3), B.sf(mono + tied - 1, used + tied, 1/3)]
w(f"p = dblarr(3) & st = dblarr(3) & nt = 0L & MATHSTAT_258, 5L, s, {arr(x)}, {len(x)}L, 0d, st, nt, p\n")
w(f"check, 'noether', p, {arr(ns)} & check, 'noether stats', [st, nt], {arr([used, mono, tied, tied])}\n"); ok()
# Kolmogorov-Smirnov, two samples (asymptotic) and one sample (exact)
a = rng.normal(size=40); b = rng.normal(0.5, 1.2, size=30)
pk = [stats.ks_2samp(a, b, method="asymp", alternative=al).pvalue for al in ["two-sided", "greater", "less"]]
dd = [stats.ks_2samp(a, b, alternative=al).statistic for al in ["two-sided", "greater", "less"]]
w(f"p = dblarr(3) & d = dblarr(3) & mx = 0L & my = 0L & MATHSTAT_265, 5L, s, {arr(a)}, {arr(b)}, 40L, 30L, d, mx, my, p\n")
w(f"check, 'ks2 p', p, {arr(pk)}, 1d-7 & check, 'ks2 d', d, {arr(dd)} & if mx + my ne 0 then print, 'BAD missing'\n"); ok()
for x in [rng.normal(size=25), rng.normal(0.3, 1, size=80), np.array([0.05, 0.1])]:
    ks = [stats.kstest(x, "norm", alternative=al, method="exact") for al in ["two-sided", "greater", "less"]]
    w(f"p = dblarr(3) & d = dblarr(3) & mi = 0L & MATHSTAT_269, 5L, s, 'cdf_norm', {arr(x)}, {len(x)}L, d, mi, p\n")
    w(f"check, 'ks1 p {len(x)}', p, {arr([k.pvalue for k in ks])}, 1d-8 & check, 'ks1 d', d, {arr([k.statistic for k in ks])}\n"); ok()
x = np.array([0.3, np.nan, -1.1, 0.8])
ks = stats.kstest(x[~np.isnan(x)], "norm", method="exact")
w(f"p = dblarr(3) & mi = 0L & MATHSTAT_269, 5L, s, 'cdf_norm', {arr(x).replace('nand', '!values.d_nan')}, 4L, nix, mi, p\n")
w(f"check, 'ks1 missing', [p[0], mi], [{lit(ks.pvalue)}, 1d]\n"); ok()
# Mardia's tests, plain and with frequencies and weights (z = sqrt(w) (x - m))
def mardia(x, f, wt):
    m = (f * wt) @ x / (f * wt).sum(); z = np.sqrt(wt)[:, None] * (x - m); N = f.sum(); k = x.shape[1]
    S = (f[:, None] * z).T @ z / N; G = z @ np.linalg.solve(S, z.T)
    b1 = (np.outer(f, f) * G ** 3).sum() / N ** 2; b2 = (f * np.diag(G) ** 2).sum() / N
    zk = (b2 - k * (k + 2)) / np.sqrt(8 * k * (k + 2) / N)
    return [b1, N * b1 / 6, stats.chi2.sf(N * b1 / 6, k * (k + 1) * (k + 2) / 6), b2, zk, 2 * stats.norm.sf(abs(zk))], m, S, np.diag(G)
x = rng.normal(size=(30, 3)) @ np.array([[1, 0.5, 0], [0, 1, 0.3], [0, 0, 2]]); x[:, 2] = x[:, 2] ** 2
res, m, S, dg = mardia(x, np.ones(30), np.ones(30))
w(f"o = dblarr(6) & mu = dblarr(3) & cv = dblarr(9) & dd = dblarr(30) & nm = 0L & ns = 0d\n")
w(f"MATHSTAT_270, 5L, s, {arr(x)}, 30L, 3L, nix, nix, dd, mu, nm, ns, cv, o\n")
w(f"check, 'mardia', o, {arr(res)} & check, 'mardia means', mu, {arr(m)} & check, 'mardia cov', cv, {arr(S)}\n")
w(f"check, 'mardia distances', dd, {arr(dg)} & check, 'mardia counts', [nm, ns], [0d, 30]\n"); ok()
f = rng.integers(1, 4, 30).astype(float); wt = rng.uniform(0.5, 2, 30)
xm = x.copy(); xm[4, 1] = np.nan
keep = np.ones(30, bool); keep[4] = False
res, m, S, dg = mardia(x[keep], f[keep], wt[keep])
w(f"MATHSTAT_270, 5L, s, {arr(xm).replace('nand', '!values.d_nan')}, 30L, 3L, {arr(f)}, {arr(wt)}, nix, mu, nm, ns, nix, o\n")
w(f"check, 'mardia weighted', o, {arr(res)} & check, 'weighted means', mu, {arr(m)} & check, 'weighted counts', [nm, ns], [1d, {lit(f[keep].sum())}]\n"); ok()
# randomness tests, recomputed here from their definitions
u = rng.uniform(size=3000); K = 6
import os
uf = os.path.join(os.path.dirname(sys.argv[1]), "u.txt"); np.savetxt(uf, u, fmt="%.17e")
w(f"u = dblarr(3000) & openr, lu, '{uf}', /get_lun & readf, lu, u & free_lun, lu\n")
def chi_p(c, p):
    e = c.sum() * np.asarray(p); x2 = ((c - e) ** 2 / e).sum(); return x2, stats.chi2.sf(x2, len(c) - 1)
runs = np.zeros(K); i = 0
while True:
    L = 1
    while i + L < len(u) and u[i + L] > u[i + L - 1]: L += 1
    if i + L >= len(u): break
    runs[min(L, K) - 1] += 1; i += L + 1
from math import factorial
pr = [1 / factorial(r) - 1 / factorial(r + 1) for r in range(1, K)] + [1 / factorial(K)]
x2, p = chi_p(runs, pr)
w(f"rc = dblarr({K}) & re = dblarr({K}) & cv = dblarr({K * K}) & df = 0d & x2 = 0d\n")
w(f"MATHSTAT_277, 5L, s, u, 3000L, {K}L, 1L, rc, re, nix, nix, nix, nix, cv, df, x2, nix, r\n")
w(f"check, 'runs up', [r, x2, df], {arr([p, x2, K - 1])} & check, 'run counts', rc, {arr(runs)}\n")
w(f"check, 'run expected', re, {arr(runs.sum() * np.array(pr))} & check, 'run covariance', cv, {arr(runs.sum() * (np.diag(pr) - np.outer(pr, pr)))}\n"); ok()
cell = lambda v, k: np.minimum(k - 1, (v * k).astype(int))
lag = 3; idx = np.array([i for i in range(len(u) - lag) if (i // lag) % 2 == 0])
pc = np.zeros((4, 4)); np.add.at(pc, (cell(u[idx], 4), cell(u[idx + lag], 4)), 1)
x2, p = chi_p(pc.ravel(), np.full(16, 1 / 16))
w(f"pc = dblarr(16) & ex = 0d & MATHSTAT_277, 5L, s, u, 3000L, 4L, 2L, nix, nix, {lag}L, pc, nix, nix, nix, df, x2, ex, r\n")
w(f"check, 'pairs', [r, x2, df, ex], {arr([p, x2, 15, pc.sum() / 16])} & check, 'pair counts', pc, {arr(pc)}\n"); ok()
def d2cdf(d2):
    d = np.sqrt(d2)
    if d2 <= 1: return np.pi * d2 - 8 / 3 * d2 * d + d2 ** 2 / 2
    e = np.sqrt(d2 - 1); return 1 / 3 + (np.pi - 2) * d2 + 4 * e + 8 / 3 * e ** 3 - d2 ** 2 / 2 - 4 * d2 * np.arccos(1 / d)
q = u[:len(u) // 4 * 4].reshape(-1, 4); dc = np.zeros(5)
for a, b, c2, d in q: dc[min(4, int(d2cdf((a - c2) ** 2 + (b - d) ** 2) * 5))] += 1
x2, p = chi_p(dc, np.full(5, 0.2))
w(f"dc = dblarr(5) & MATHSTAT_277, 5L, s, u, 3000L, 5L, 3L, nix, nix, nix, nix, dc, nix, nix, nix, x2, nix, r\n")
w(f"check, 'd-square', [r, x2], {arr([p, x2])} & check, 'd-square counts', dc, {arr(dc)}\n"); ok()
t3 = u[:3000].reshape(-1, 3); tc = np.zeros((3, 3, 3)); np.add.at(tc, tuple(cell(t3[:, j], 3) for j in range(3)), 1)
x2, p = chi_p(tc.ravel(), np.full(27, 1 / 27))
w(f"tc = dblarr(27) & MATHSTAT_277, 5L, s, u, 3000L, 3L, 4L, nix, nix, nix, nix, nix, tc, nix, nix, nix, nix, r\n")
w(f"check, 'triplets', r, {lit(p)} & check, 'triplet counts', tc, {arr(tc)}\n"); ok()
w("print, 'CASES', nc\nend\n")
PY
out=$(printf '%s\n' '!quiet = 1' ".compile $work/cases.pro" "cases" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% [^L]" "$out"
expect "every case ran" "CASES +40$" "$out"

flat() { session "$@" | tr '\n' ' ' | tr -s ' '; }
cat >"$work/fns.pro" <<'PRO'
function cdf_bad, x
  message, 'no such distribution here'
end
function cdf_two, x
  return, 2d
end
PRO
out=$(flat ".compile $work/fns.pro" "s = 7L & p = dblarr(3) - 1" \
  "MATHSTAT_269, 5L, s, 'cdf_bad', [0.1d, 0.2], 2L, nix, nix, p" "print, 'S', s, min(p)")
expect "the function's own error surfaces" "no such distribution here" "$out"
expect "the call stops there" "S +7 +-1.0+ *$" "$out"
out=$(flat ".compile $work/fns.pro" "s = 7L & p = dblarr(3)" "MATHSTAT_269, 5L, s, 'cdf_two', [0.1d, 0.2], 2L, nix, nix, p")
expect "a cdf outside [0, 1]" "answered 2 at 0.1; its values must lie in \[0, 1\]" "$out"
out=$(flat "s = 7L & p = dblarr(3)" "MATHSTAT_269, 5L, s, '', [0.1d, 0.2], 2L, nix, nix, p")
expect "an empty function name" "argument 2 \(distribution function\) must name a user function" "$out"
out=$(flat "s = 7L & q = 0d & r = 0d & MATHSTAT_252, 5L, s, [1d, 2, 0, 1], 2L, 2L, q, r")
expect "cochran values not binary" "Every value of Cochran's Q test must be 0 or 1" "$out"
out=$(flat "s = 7L & r = 0d & MATHSTAT_253, 5L, s, [1d, -2, 3, 4], 2L, 2L, nix, nix, nix, r")
expect "a negative count" "The counts must be whole numbers" "$out"
out=$(flat "s = 7L & r = 0d & wk = [2L, 2, 1, 0]" "MATHSTAT_254, 5L, s, [3d, 4, 5, 6, 7, 8, 2, 5, 3], 3L, 3L, nix, nix, nix, [5d, 80, 1], wk, 1L, r")
expect "the network outgrows its workspace" "outgrew its workspace" "$out"
out=$(flat "s = 7L & r = 0d & MATHSTAT_253, 5L, s, [1d, 2, 3], 2L, 2L, nix, nix, nix, r")
expect "table too short" "argument 2 \(table\) must hold at least 4 elements" "$out"
out=$(flat "s = 7L & o = dblarr(4) & MATHSTAT_260, 5L, s, [2L, 0], [1d, 2], 2L, 0d, o")
expect "an empty group" "Every group must hold at least one observation" "$out"
out=$(flat "s = 7L & o = 0d & MATHSTAT_261, 5L, s, [1d, 1, 2, 2], 2L, 2L, 0d, 0.05d, nix, nix, nix, o")
expect "friedman, every block tied" "Every block is tied throughout" "$out"
out=$(flat "s = 7L & o = 0.0 & MATHSTAT_261, 5L, s, [1d, 2, 2, 1], 2L, 2L, 0d, 0.05d, nix, nix, nix, o")
expect "friedman, result of the wrong size" "argument 10 \(p-value\) must be of type DOUBLE" "$out"
out=$(flat "s = 7L & r = 0d & MATHSTAT_277, 5L, s, [0.5d, 0.7], 2L, 2L, 0L, nix, nix, nix, nix, nix, nix, nix, nix, nix, nix, r")
expect "no test chosen" "No randomness test was chosen" "$out"
out=$(flat "s = 7L & r = 0d & MATHSTAT_277, 5L, s, [0.5d, 1.5], 2L, 2L, 3L, nix, nix, nix, nix, dblarr(2), nix, nix, nix, nix, nix, r")
expect "values outside [0, 1]" "The values must lie in \\[0, 1\\]" "$out"
out=$(flat "s = 7L & r = 0d & MATHSTAT_277, 5L, s, [0.5d, 0.2], 2L, 2L, 1L, nix, dblarr(2), nix, nix, nix, nix, nix, nix, nix, nix, r")
expect "the chosen test's outputs are required" "argument 6 \\(run counts\\)" "$out"
out=$(flat "s = 7L & o = dblarr(6) & MATHSTAT_270, 5L, s, [1d, 2, 2, 4, 3, 6], 3L, 2L, nix, nix, nix, nix, nix, nix, nix, o")
expect "a singular covariance" "covariance matrix of the data is singular" "$out"
finish

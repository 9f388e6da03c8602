#!/usr/bin/env bash
# Random processes, samples, generator tables and general distributions
# (MATHSTAT_268, 300-311, 250): draws at fixed seeds checked against
# scipy.stats (kstest, chi-squared of counts), exact identities checked in
# the language, the same seed giving the same stream, tables saved and set
# back resuming it, and the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
flat() { session "$@" | tr '\n' ' ' | tr -s ' '; }
cat >"$work/fns.pro" <<'PRO'
function cdf_norm, x
  return, 0.5d * (1 + erf(x / sqrt(2d)))
end
function lin_rate, t
  return, 2d * t
end
function failing_rate, t
  message, 'the rate failed here'
end
function pois3, k
  if size(k, /type) ne 14 then message, 'the point must be LONG64'
  f = 1d
  for i = 2LL, k do f *= i
  return, exp(-3d) * 3d ^ k / f
end
pro keep_txt, name, v
  openw, u, getenv('WORK') + '/' + name + '.txt', /get_lun & printf, u, v, format='(e24.16)' & free_lun, u
end
pro draws
  s = 7L
  MATHSTAT_182, 3L, s, 1L, 2024L, nix, nix, nix
  ; third of five uniform and normal order statistics, 3000 times
  u = dblarr(3000) & z = dblarr(3000) & o = dblarr(3)
  for i = 0, 2999 do begin
    MATHSTAT_300, 5L, s, 2L, 4L, 5L, 0L, o & u[i] = o[1]
    if o[0] gt o[1] or o[1] gt o[2] then print, 'BAD order'
    MATHSTAT_300, 5L, s, 3L, 3L, 5L, 1L, o & z[i] = o[0]
  endfor
  keep_txt, 'order_u', u & keep_txt, 'order_z', z
  ; random 2 x 2 tables with margins 4, 6 and 5, 5: cell [0, 0] is hypergeometric
  c = lonarr(4) & h = dblarr(3000)
  for i = 0, 2999 do begin
    MATHSTAT_302, 3L, s, 2L, 2L, [4L, 6], [5L, 5], c & h[i] = c[0]
    if c[0] + c[1] ne 4 or c[0] + c[2] ne 5 or total(c) ne 10 then print, 'BAD margins'
  endfor
  keep_txt, 'table', h
  ; samples of 3 of 10 rows: in population order, rows of the population
  pop = dindgen(2, 10) & smp = dblarr(2, 3) & hits = dblarr(10)
  for i = 0, 1999 do begin
    MATHSTAT_305, 5L, s, pop, 10L, 2L, 3L, nix, nix, nix, nix, nix, smp
    r = smp[0, *] / 2 & hits[r] += 1
    if max(smp[1, *] - smp[0, *]) ne 1 or min(r[1:2] - r[0:1]) le 0 then print, 'BAD sample'
  endfor
  keep_txt, 'sample', hits
  ; the same population in two parts: every row equally likely overall
  idx = lonarr(3) & np = 0L & hits = dblarr(10) & part = dblarr(2, 3)
  for i = 0, 1999 do begin
    MATHSTAT_305, 5L, s, pop[*, 0:3], 4L, 2L, 3L, 1L, nix, idx, np, nix, part
    MATHSTAT_305, 5L, s, pop[*, 4:9], 6L, 2L, 3L, nix, 1L, idx, np, part, nix
    hits[idx - 1] += 1
    if np ne 10 or max(abs(part[0, *] / 2 - (idx - 1))) ne 0 then print, 'BAD parts'
  endfor
  keep_txt, 'parts', hits
  ; continuous table of the normal distribution, deviates by inversion
  t = dblarr(5, 201) & t[0, *] = dindgen(201) / 20 - 5
  MATHSTAT_307, 5L, s, 'cdf_norm', 1L, 201L, t
  d = dblarr(20000) & MATHSTAT_308, 5L, s, 20000L, 201L, t, d & keep_txt, 'cont', d
  ; discrete table of Poisson(3), the library's own table, then deviates
  nm = 0L & tab = 0
  MATHSTAT_309, 5L, s, 'pois3', 1d-10, 10L, 0L, nm, nix, tab, nix
  if n_elements(tab) ne nm + 10 or size(tab, /type) ne 5 then print, 'BAD table size'
  k = lonarr(20000) & MATHSTAT_311, 5L, s, 20000L, 0L, nm, tab, 1L, k & keep_txt, 'discr', double(k)
  k = lonarr(20000) & MATHSTAT_311, 5L, s, 20000L, 1L, 4L, [0.1d, 0.2, 0.3, 0.4], nix, k & keep_txt, 'alias', double(k)
  ; Poisson process of rate 2t on [0, 5]: event times have density t / 12.5
  ev = dblarr(200) & nev = 0L & all = [0d]
  for i = 0, 199 do begin
    MATHSTAT_303, 5L, s, 0d, 5d, 'lin_rate', 0d, 10d, 200L, nev, ev
    if nev gt 0 then all = [all, ev[0:nev - 1]]
  endfor
  keep_txt, 'npp', all[1:*]
  ; an AR(1) series of 20000 values, phi 0.6, variance 2
  w = dblarr(20000) & MATHSTAT_268, 5L, s, 20000L, 1L, [0.6d], 0L, [0d], nix, nix, nix, nix, 2d, nix, nix, nix, w
  keep_txt, 'arma', w
  print, 'STATUS', s
end
PRO
export WORK=$work
out=$(printf '%s\n' ".compile $work/fns.pro" "draws" | timeout 300 "$KWO" -quiet 2>&1)
expect "every draw ran" "STATUS +0 *$" "$out"
reject "no error while drawing" "BAD|% [^LC]" "$out"
out=$(/usr/bin/python3 -W ignore - "$work" <<'PY' 2>&1
import sys
import numpy as np
from scipy import stats
d = sys.argv[1]
L = lambda n: np.loadtxt(f"{d}/{n}.txt")
bad = lambda name, p: print("BAD", name, p) if p < 1e-3 else None
n = 0
def chi(name, obs, probs):
    global n; n += 1
    e = np.array(probs) * obs.sum(); bad(name, stats.chisquare(obs, e).pvalue)
def ks(name, x, cdf):
    global n; n += 1
    bad(name, stats.kstest(x, cdf).pvalue)
ks("uniform order", L("order_u"), stats.beta(3, 3).cdf)
ks("normal order", L("order_z"), lambda z: stats.beta(3, 3).cdf(stats.norm.cdf(z)))
h = L("table"); chi("two-way table", np.array([(h == k).sum() for k in range(5)]), stats.hypergeom(10, 5, 4).pmf(range(5)))
chi("sample", L("sample"), [0.1] * 10)
chi("sample in parts", L("parts"), [0.1] * 10)
ks("continuous table", L("cont"), stats.norm.cdf)
k = L("discr"); kk = np.arange(10); obs = np.array([(k == v).sum() for v in kk] + [(k >= 10).sum()])
chi("discrete table", obs, list(stats.poisson(3).pmf(kk)) + [stats.poisson(3).sf(9)])
k = L("alias"); chi("alias", np.array([(k == v).sum() for v in range(1, 5)]), [0.1, 0.2, 0.3, 0.4])
t = L("npp"); ks("poisson process", t, lambda x: x ** 2 / 25)
n += 1; bad("npp count", stats.poisson(200 * 25).sf(len(t) - 1) * 2 if len(t) > 5000 else stats.poisson(5000).cdf(len(t)) * 2)
w = L("arma"); n += 1
r1 = np.corrcoef(w[:-1], w[1:])[0, 1]; v = w.var()
if abs(r1 - 0.6) > 0.03 or abs(v - 2 / (1 - 0.36)) > 0.25: print("BAD arma", r1, v)
print("CHECKED", n)
PY
)
reject "every draw matches its distribution" "BAD|Error" "$out"
expect "every check ran" "CHECKED 11$" "$out"

# Exact identities: orthogonality, given eigenvalues, an ARMA series from
# given innovations, binomial values.
out=$(flat "s = 7L & q = dblarr(4, 4) & MATHSTAT_306, 5L, s, 4L, nix, nix, q" \
  "print, 'ORTH', max(abs(q # transpose(q) - diag_matrix(replicate(1d, 4)))) lt 1d-13" \
  "q3 = dblarr(3, 3) & MATHSTAT_306, 5L, s, 3L, [1d, 2, 5], nix, q3" \
  "e = la_eigenql(q3) & print, 'EIG', max(abs(e - [1d, 2, 5])) lt 1d-12, max(abs(q3 - transpose(q3))) lt 1d-13" \
  "w = dblarr(4) & on = dblarr(5) & MATHSTAT_268, 5L, s, 4L, 1L, [0.5d], 1L, [0.4d], 1d, nix, nix, [1d, 2, 3, 4, 5], nix, on, nix, [10d], w" \
  "print, 'ARMA', w, on" \
  "c = 0d & MATHSTAT_250, 5L, s, 52L, 5L, c & pr = 0.0 & MATHSTAT_310, 4L, s, 3L, 10L, 0.25, pr & print, 'BIN', c, pr, format='(a,f12.1,f12.8)'" \
  "pr = 7.0 & s = 3L & MATHSTAT_310, 6L, s, 3L, 10L, 0.25, pr & print, 'NONE', pr, s")
expect "orthogonal" "ORTH +1" "$out"
expect "given eigenvalues" "EIG +1 +1" "$out"
# w1 = 1 + 0.5*10 + 2 - 0.4*1 = 7.6, w2 = 1 + 3.8 + 3 - 0.8 = 7.0, w3 = 1 + 3.5 + 4 - 1.2 = 7.3, w4 = 1 + 3.65 + 5 - 1.6 = 8.05
expect "ARMA from given innovations" "ARMA +7.6000+ +7.0000+ +7.3000+ +8.0500+ +1.0000+ +2.0000+ +3.0000+ +4.0000+ +5.0000+" "$out"
expect "binomial values" "BIN +2598960.0 +0.25028229" "$out"
expect "type code 6 calls nothing" "NONE +7.00+ +0" "$out"

# The same seed gives the same stream; tables read and set back resume it.
out=$(flat ".compile $work/fns.pro" "s = 7L & a = lonarr(8) & b = a & c = a & tb = dblarr(129) & g = lonarr(251) & sd = 0L" \
  "MATHSTAT_182, 3L, s, 2L, 77L, nix, nix, nix & MATHSTAT_311, 5L, s, 8L, 1L, 4L, [0.1d, 0.2, 0.3, 0.4], nix, a" \
  "MATHSTAT_182, 3L, s, 2L, 77L, nix, nix, nix & MATHSTAT_311, 5L, s, 8L, 1L, 4L, [0.1d, 0.2, 0.3, 0.4], nix, b" \
  "print, 'SAME', array_equal(a, b)" \
  "MATHSTAT_182, 3L, s, nix, nix, sd, nix, nix & MATHSTAT_301, 5L, s, tb, 0L, 0L, 0L, 1L" \
  "MATHSTAT_311, 5L, s, 8L, 1L, 4L, [0.1d, 0.2, 0.3, 0.4], nix, a" \
  "MATHSTAT_182, 3L, s, nix, sd, nix, nix, nix & MATHSTAT_301, 5L, s, tb, 0L, 0L, 1L, 0L" \
  "MATHSTAT_311, 5L, s, 8L, 1L, 4L, [0.1d, 0.2, 0.3, 0.4], nix, b & print, 'SHUFFLE', array_equal(a, b)" \
  "MATHSTAT_182, 3L, s, 7L, 5L, nix, nix, nix & MATHSTAT_311, 5L, s, 50L, 1L, 4L, [0.1d, 0.2, 0.3, 0.4], nix, lonarr(50)" \
  "MATHSTAT_301, 5L, s, g, 0L, 1L, 0L, 0L & MATHSTAT_311, 5L, s, 8L, 1L, 4L, [0.1d, 0.2, 0.3, 0.4], nix, a" \
  "MATHSTAT_301, 5L, s, g, 1L, 1L, 0L, 0L & MATHSTAT_311, 5L, s, 8L, 1L, 4L, [0.1d, 0.2, 0.3, 0.4], nix, b" \
  "print, 'GFSR', array_equal(a, b), s")
expect "same seed, same stream" "SAME +1" "$out"
expect "shuffle table set back resumes the stream" "SHUFFLE +1" "$out"
expect "GFSR table set back resumes the stream" "GFSR +1 +0" "$out"

# Refusals and the callback guard.
out=$(flat ".compile $work/fns.pro" "s = 7L & nev = 0L & ev = dblarr(5) - 1" \
  "MATHSTAT_303, 5L, s, 0d, 5d, 'failing_rate', 0d, 10d, 5L, nev, ev" "print, 'S', s, min(ev)")
expect "the rate's own error surfaces" "the rate failed here" "$out"
expect "the call stops there" "S +7 +-1.0+ *$" "$out"
out=$(flat ".compile $work/fns.pro" "s = 7L & nev = 0L & ev = dblarr(3)" \
  "MATHSTAT_303, 5L, s, 0d, 5d, 'lin_rate', 0d, 10d, 3L, nev, ev" "print, 'N', nev, s")
expect "more events than room: a warning" "More than 3 events occurred.*N +3 +0" "$out"
out=$(flat ".compile $work/fns.pro" "s = 7L & nev = 0L & ev = dblarr(30)" "MATHSTAT_303, 5L, s, 0d, 5d, 'lin_rate', 0d, 4d, 30L, nev, ev")
expect "a rate above its bound" "outside the bounds" "$out"
out=$(flat "s = 7L & w = dblarr(5) & MATHSTAT_268, 5L, s, 5L, 1L, [1.2d], 0L, [0d], nix, nix, nix, nix, nix, nix, nix, nix, w" \
  "MATHSTAT_268, 5L, s, 5L, 1L, [1.2d], 0L, [0d], nix, nix, nix, nix, nix, nix, 1L, nix, w & print, 'ACCEPT', s")
expect "a nonstationary model" "The AR part is not stationary" "$out"
expect "accepted without the check" "ACCEPT +0" "$out"
out=$(flat "s = 7L & t = dblarr(5, 3) & t[0, *] = [0d, 1, 0.5] & t[1, *] = [0d, 0.5, 1]" "MATHSTAT_308, 5L, s, 4L, 3L, t, dblarr(4)")
expect "a damaged continuous table" "The table's x must increase" "$out"
out=$(flat "s = 7L & c = lonarr(4) & MATHSTAT_302, 3L, s, 2L, 2L, [4L, 6], [5L, 6], c")
expect "margins of different sums" "must have the same sum" "$out"
out=$(flat "s = 7L & c = 0d & MATHSTAT_250, 5L, s, 2000L, 1000L, c")
expect "a coefficient too large" "too large to represent" "$out"
out=$(flat "s = 7L & o = dblarr(2) & MATHSTAT_300, 5L, s, 3L, 4L, 3L, 0L, o")
expect "order statistics beyond the sample" "argument 3 \(last order statistic\) must satisfy" "$out"
out=$(flat ".compile $work/fns.pro" "s = 7L & nm = 0L & tb = dblarr(5)" "MATHSTAT_309, 5L, s, 'pois3', 1d-10, 2L, 0L, nm, 1L, tb, 5L")
expect "a caller's table without room" "do not reach 1 - tolerance within the table's room" "$out"
out=$(flat ".compile $work/fns.pro" "s = 7L & nm = 4L & tb = dblarr(6)" "MATHSTAT_309, 5L, s, 'pois3', 1d-10, 2L, 0L, nm, 1L, tb, 6L" \
  "print, 'T', tb[3], tb[4:5], nm, s")
expect "a caller's table with four points" "T +1.0+ +1.0+ +3.0+ +4 +0" "$out"
cat >>"$work/fns.pro" <<'PRO'
function one_point, k
  return, k eq 2 ? 1d : 0d
end
PRO
out=$(flat ".compile $work/fns.pro" "s = 7L & nm = 1L & tb = 'kept'" "MATHSTAT_309, 5L, s, 'one_point', 1d-10, 0L, 2L, nm, nix, tb, nix" \
  "print, 'ONE ', tb, nm, s")
expect "a table of one value leaves the argument" "ONE kept +1 +0" "$out"
# Single precision: order statistics, a continuous table and its deviates.
out=$(flat ".compile $work/fns.pro" "s = 7L & o = fltarr(3) & MATHSTAT_300, 4L, s, 1L, 3L, 3L, 1L, o" \
  "t = fltarr(5, 81) & t[0, *] = findgen(81) / 10 - 4 & MATHSTAT_307, 4L, s, 'cdf_norm', 1L, 81L, t" \
  "d = fltarr(2000) & MATHSTAT_308, 4L, s, 2000L, 81L, t, d" \
  "print, 'FLOAT', o[0] le o[1] and o[1] le o[2], abs(total(d) / 2000) lt 0.1, abs(sqrt(total(d ^ 2) / 2000) - 1) lt 0.1, size(d, /type), s")
expect "single precision" "FLOAT +1 +1 +1 +4 +0" "$out"
finish

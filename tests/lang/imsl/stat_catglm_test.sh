#!/usr/bin/env bash
# Generalised linear models for categorical data (MATHSTAT_282): the six
# models against maximum likelihood found by scipy.optimize on the same
# design (indicators of every class value but the last), standard errors
# from the Fisher information computed with NumPy, then missing values,
# effects with an interaction, and the refusals.
. "$(dirname "$0")/../lib/testlib.sh"
/usr/bin/python3 -W ignore - "$work/cases.pro" "$(dirname "$0")/fixtures" <<'PY' || { echo "FAIL: cases not made"; exit 1; }
import sys
import numpy as np
from scipy import stats, optimize, special
w = open(sys.argv[1], "w").write
sys.path.insert(0, sys.argv[2])
from stat_literals import lit, arr
w("pro check, name, got, want, tol\n  if max(abs(got - want)) gt tol * (max(abs(want)) > 1) then print, 'BAD ', name, got, want\nend\n")
w("pro cases\ns = 7L & nc = 0\n")
rng = np.random.default_rng(11)
n = 60
cls = rng.integers(0, 3, n).astype(float); xc = rng.normal(size=n)
def design(cls, xc, inter=False):
    cols = [np.ones(len(cls)), (cls == 0) * 1.0, (cls == 1) * 1.0, xc]
    if inter: cols += [(cls == 0) * xc, (cls == 1) * xc]
    return np.column_stack(cols)
cdfs = {2: special.expit, 3: stats.norm.cdf, 4: lambda e: -np.expm1(-np.exp(e)), 5: lambda e: np.exp(-np.exp(-e))}
def call(model, data, ncol, p, extra="", rows=None):
    rows = p + (model == 1)
    # argument list of MATHSTAT_282, every optional argument undefined unless given
    a = ["nix"] * 32
    a[0], a[1], a[2] = "5L", "s", arr(data)
    a[5], a[6], a[7], a[28], a[15] = "cs", "cv", "cr", "it", "st"
    a[19], a[20], a[22], a[27], a[30], a[31] = f"{model}L", "1L", "1L", f"{n}L", f"{ncol}L", "left"
    for kv in extra: a[kv[0]] = kv[1]
    w(f"cs = dblarr({rows * 4}) & cv = dblarr({p * p}) & cr = 0d & it = 0L & st = lonarr({n}) & left = -1L\n")
    w(("MATHSTAT_282, " + ", ".join(a[:32]) + "\n").replace("nand", "!values.d_nan"))
for model in [0, 1, 2, 3, 4, 5]:
    X = design(cls, xc)
    eta = X @ np.array([0.3, 0.5, -0.4, 0.6])
    if model <= 1:
        mu = np.exp(eta)
        y = rng.poisson(mu) if model == 0 else rng.negative_binomial(2.0, 2.0 / (2.0 + mu))
        data = np.column_stack([cls, xc, y]); ncol = 3
        if model == 0:
            nll = lambda b: -(y * (X @ b) - np.exp(X @ b) - special.gammaln(y + 1)).sum()
        else:
            def nll(b):
                m = np.exp(X @ b[:4]); th = np.exp(b[4])
                return -(special.gammaln(y + th) - special.gammaln(th) - special.gammaln(y + 1) + th * np.log(th / (th + m)) + y * np.log(m / (th + m))).sum()
    else:
        t = rng.integers(5, 15, n).astype(float); y = rng.binomial(t.astype(int), cdfs[model](eta)).astype(float)
        data = np.column_stack([cls, xc, y, t]); ncol = 4; F = cdfs[model]
        nll = lambda b: -(y * np.log(np.clip(F(X @ b), 1e-300, 1)) + (t - y) * np.log(np.clip(1 - F(X @ b), 1e-300, 1))).sum()
    k = 5 if model == 1 else 4
    r = optimize.minimize(nll, np.zeros(k) if model != 1 else np.r_[np.zeros(4), 0.0], method="BFGS", options={"gtol": 1e-9, "maxiter": 10000})
    b = r.x[:4]
    e = X @ b
    if model == 0: W = np.exp(e)
    elif model == 1:
        m = np.exp(e); th = np.exp(r.x[4]); W = m / (1 + m / th)
    else:
        h = 1e-6; f = (F(e + h) - F(e - h)) / (2 * h); pp = F(e); W = t * f ** 2 / (pp * (1 - pp))
    cov = np.linalg.inv(X.T @ (W[:, None] * X)); se = np.sqrt(np.diag(cov))
    call(model, data, ncol, 4, [(11, "100L")])
    w(f"check, 'model {model} estimates', cs[[0, 4, 8, 12]], {arr(b)}, 2d-5\n")
    w(f"check, 'model {model} errors', cs[[1, 5, 9, 13]], {arr(se)}, 2d-4\n")
    const = 0 if model <= 1 else (special.gammaln(t + 1) - special.gammaln(y + 1) - special.gammaln(t - y + 1)).sum()
    w(f"check, 'model {model} criterion', cr, {lit(2 * (r.fun - const))}, 1d-7\n")
    if model == 1: w(f"check, 'theta', cs[16], {lit(np.exp(r.x[4]))}, 1d-3\n")
    w(f"if s ne 0 or left ne 0 or total(st) ne 0 then print, 'BAD status {model}' & nc = nc + 1\n")
# a missing value, an interaction effect, the design means and case analysis (Poisson)
X = design(cls, xc, inter=True); y = rng.poisson(np.exp(X @ np.array([0.2, 0.3, -0.2, 0.4, 0.2, -0.1])))
data = np.column_stack([cls, xc, y]); data[7, 1] = np.nan
keep = np.ones(n, bool); keep[7] = False; Xk = X[keep]; yk = y[keep]
r = optimize.minimize(lambda b: -(yk * (Xk @ b) - np.exp(Xk @ b)).sum(), np.zeros(6), method="BFGS", options={"gtol": 1e-9})
mu = np.exp(Xk @ r.x); cov = np.linalg.inv(Xk.T @ (mu[:, None] * Xk)); lev = mu * np.einsum("ij,jk,ik->i", Xk, cov, Xk)
w(f"mn = dblarr(6) & ca = dblarr({4 * n}) & cc = lonarr(1) & cvals = dblarr(3)\n")
call(0, data, 3, 6, [(12, "[1L, 1, 1L, 2, 2L, 1, 2]"), (21, "3L"), (17, "7L"), (18, "mn"), (3, "ca"), (4, "cvals"), (24, "cc")])
w(f"check, 'interaction', cs[indgen(6) * 4], {arr(r.x)}, 2d-5 & check, 'design means', mn, {arr(Xk.mean(0))}, 1d-12\n")
w(f"check, 'fitted', ca[4 * {list(np.where(keep)[0])}], {arr(mu)}, 2d-5 & check, 'leverage', ca[4 * {list(np.where(keep)[0])} + 3], {arr(lev)}, 2d-4\n")
w(f"check, 'class values', [cc[0], cvals], [3d, 0, 1, 2], 0d\n")
w(f"if s ne 0 or left ne 1 or st[7] ne 1 or total(st) ne 1 or finite(ca[28]) then print, 'BAD missing' & nc = nc + 1\n")
w("print, 'CASES', nc\nend\n")
PY
out=$(printf '%s\n' '!quiet = 1' ".compile $work/cases.pro" "cases" | timeout 120 "$KWO" -quiet 2>&1)
reject "no value differs" "BAD|% [^L]" "$out"
expect "every case ran" "CASES +7$" "$out"

flat() { session "$@" | tr '\n' ' ' | tr -s ' '; }
# glm <model> <data> <ncol> [<pos>=<value> ...]: a call with a 3 x 4 coefficient table
glm() {
  local model=$1 data=$2 ncol=$3 i a=()
  shift 3
  for ((i = 2; i < 32; i++)); do a[i]=nix; done
  a[2]=$data a[5]=cs a[19]=${model}L a[20]=1L a[22]=1L a[27]=4L a[30]=${ncol}L a[31]=left
  for kv in "$@"; do a[${kv%%=*}]=${kv#*=}; done
  local IFS=,
  echo "s = 7L & left = -1L & cs = dblarr(16) & MATHSTAT_282, 5L, s, ${a[*]:2}"
}
d='[0d, 1, 2, 1, 0, 2, 1, 3, 0, 3, 4, 5]'
out=$(flat "$(glm 0 '[0d, 1, 2, 0, 1, 3, 1, 0, 4, 1, 0, 5]' 3)")
expect "a singular design" "The design is singular" "$out"
out=$(flat "$(glm 7 "$d" 3)")
expect "an unknown model" "argument 2 \(data\) must be a model from 0 to 5" "$out"
out=$(flat "$(glm 0 "[0d, 1, -2, 1, 0, 2, 1, 3, 0, 3, 4, 5]" 3)")
expect "a negative count" "must not be negative" "$out"
out=$(flat "$(glm 0 "$d" 3 12='[2L, 1, 9]' 21=1L 17=3L)")
expect "an effect naming no variable" "names a variable that does not exist" "$out"
out=$(flat "$(glm 0 "$d" 3 | sed 's/cs = dblarr(16)/cs = dblarr(3)/')")
expect "coefficients output too small" "argument 5 \(coefficient statistics\) must hold at least 16 elements" "$out"
out=$(flat "$(glm 2 '[0d, 1, 5, 4, 1, 2, 1, 3, 0, 3, 4, 5, 1, 0, 2, 2]' 4)")
expect "more successes than trials" "from 0 to its positive number of trials" "$out"
finish

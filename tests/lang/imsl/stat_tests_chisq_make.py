# Writes the chi-squared goodness-of-fit cases of stat_tests_chisq_test.sh:
# each case calls MATHSTAT_118 and compares its p-value, statistic, counts
# and expected counts with scipy.stats.chisquare on the same cells.
import sys
import numpy as np
from scipy import stats

rng = np.random.RandomState(20261218)
out = open(sys.argv[1], "w")
w = out.write
w("function cdf_norm, x\n  return, 0.5d * (1 + erf(x / sqrt(2d)))\nend\n")
w("function cdf_exp, x\n  return, x le 0 ? 0d : 1 - exp(-x)\nend\n")
w("function cdf_norm_f, x\n  return, 0.5 * (1 + erf(x / sqrt(2.0)))\nend\n")
w("pro check, name, got, want, tol\n  if max(abs(got - want)) gt tol then print, 'BAD ', name, got, want\nend\n")
w("s = 7L & nc = 0\n")


def lit(x, suffix="d"):
    """A literal of x in the language: double precision by a d exponent."""
    r = repr(float(x))
    if suffix != "d":
        return r
    return r.replace("e", "d") if "e" in r else r + "d"


def arr(v, suffix="d"):
    return "[" + ", ".join(lit(x, suffix) for x in v) + "]"


def case(name, fn, x, ncat, cdf, est=0, freq=None, cut=None, bounds=None, prec="d"):
    """Equally probable cells unless cut gives the cutpoints; bounds are the
    support the cutpoints are searched in."""
    f = np.ones(len(x)) if freq is None else np.asarray(freq, float)
    cuts = cdf.ppf(np.arange(1, ncat) / ncat) if cut is None else np.asarray(cut, float)
    cell = np.searchsorted(cuts, x, side="left")  # cell k: cuts[k-1] < x <= cuts[k]
    obs = np.bincount(cell, weights=f, minlength=ncat)
    F = np.concatenate([[0.0], cdf.cdf(cuts), [1.0]])
    exp = f.sum() * np.diff(F)
    chi, p = stats.chisquare(obs, exp, ddof=est)
    code, t = ("5L", "d") if prec == "d" else ("4L", "")
    typ = 5 if prec == "d" else 4
    tol = 1e-10 if prec == "d" else 2e-3
    args = ["nix"] * 18
    args[0], args[1] = code, "s"
    args[2], args[3], args[4], args[5] = f"'{fn}'", f"{ncat}L", arr(x, t), f"{len(x)}L"
    if freq is not None:
        args[6] = arr(f, t)
    if est:
        args[8] = f"{est}L"
    if bounds is not None:
        args[7], args[9] = f"{bounds[0]}{t}", f"{bounds[1]}{t}"
    if cut is None:
        args[10] = "1L"
        w(f"c16 = make_array({ncat - 1}, type={typ})\n")
    else:
        w(f"c16 = {arr(cuts, t)}\n")
    for i in (11, 12, 13):
        w(f"c{i} = make_array({ncat}, type={typ})\n")
    w(f"c14 = make_array(1, type={typ}) & c15 = make_array(1, type={typ})\n")
    for i in range(11, 17):
        args[i] = f"c{i}"
    args[17] = "pv"
    w(f"pv = 0.0{t} & MATHSTAT_118, " + ", ".join(args) + "\n")
    w(f"check, '{name} p', pv, {lit(p)}, {tol}\n")
    w(f"check, '{name} cells', c11, {arr((obs - exp) ** 2 / exp)}, {tol} * 10\n")
    w(f"check, '{name} counts', c12, {arr(obs)}, 0\n")
    w(f"check, '{name} expected', c13, {arr(exp)}, {tol} * {max(exp)}\n")
    w(f"check, '{name} statistic', [c14, c15], {arr([chi, ncat - 1 - est])}, {tol} * 10\n")
    w(f"check, '{name} cutpoints', c16, {arr(cuts)}, {tol} * 10\n")
    w(f"if s ne 0 then print, 'BAD status {name}', s & nc = nc + 1\n")


x = rng.normal(size=200)
case("normal, equiprobable", "cdf_norm", x, 10, stats.norm)
case("normal, one parameter estimated", "cdf_norm", x, 8, stats.norm, est=1)
case("shifted data rejected", "cdf_norm", x + 0.5, 6, stats.norm)
e = np.round(rng.exponential(size=60), 2)
case("exponential, cutpoints, frequencies", "cdf_exp", e, 5, stats.expon, freq=rng.randint(0, 4, 60),
     cut=[0.2, 0.5, 1.0, 2.0])
case("exponential, equal cells inside its support", "cdf_exp", e, 6, stats.expon, bounds=(0.0, 50.0))
case("ties on a cutpoint", "cdf_exp", np.array([0.5, 0.5, 0.5, 1.0, 1.0, 3.0, 0.1]), 3, stats.expon, cut=[0.5, 1.0])
case("single precision", "cdf_norm_f", x[:50].astype(np.float32).astype(float), 5, stats.norm, prec="f")
w("print, 'CASES', nc\nend\n")

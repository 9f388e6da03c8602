# Checks the deviates MATHSTAT_181 wrote (one file per case, made by
# stat_random_test.sh) against scipy.stats: Kolmogorov-Smirnov for the
# continuous distributions, a pooled chi-squared for the discrete ones, and
# invariants for the vector-valued ones. The seed is fixed, so every verdict
# is the same in every run. Prints one line per failing case and "CHECKED n".
import sys, os
import numpy as np
from scipy import stats

d = sys.argv[1]
bad = []
checked = 0


def load(name):
    return np.loadtxt(os.path.join(d, name + ".txt"))


def ks(name, cdf):
    global checked
    x = load(name)
    p = stats.kstest(x, cdf).pvalue
    checked += 1
    if p < 1e-4:
        bad.append(f"{name}: Kolmogorov-Smirnov p = {p:.3g}")


def discrete(name, dist):
    global checked
    x = load(name)
    if np.any(x != np.round(x)):
        bad.append(f"{name}: not whole numbers")
    n = len(x)
    lo, hi = int(x.min()), int(x.max())
    vals = np.arange(lo, hi + 1)
    obs = np.array([(x == v).sum() for v in vals], float)
    exp = dist.pmf(vals) * n
    # Fold the tails beyond the observed range into the end cells, then pool
    # cells with fewer than 5 expected.
    exp[0] += dist.cdf(lo - 1) * n
    exp[-1] += dist.sf(hi) * n
    o2, e2, co, ce = [], [], 0.0, 0.0
    for o, e in zip(obs, exp):
        co += o; ce += e
        if ce >= 5:
            o2.append(co); e2.append(ce); co = ce = 0.0
    if ce > 0:
        o2[-1] += co; e2[-1] += ce
    checked += 1
    p = stats.chisquare(o2, e2).pvalue
    if p < 1e-4:
        bad.append(f"{name}: chi-squared p = {p:.3g}")


ks("d1", stats.uniform.cdf)
ks("d2", stats.norm.cdf)
ks("d2inv", stats.norm.cdf)
ks("d3", stats.expon.cdf)
ks("s2", stats.norm.cdf)
discrete("d4", stats.poisson(3.5))
ks("d5", stats.gamma(2.5).cdf)
ks("d6", stats.beta(2, 3).cdf)
ks("d8", stats.triang(0.5).cdf)
ks("d9", stats.cauchy.cdf)
ks("d10", stats.chi2(4.5).cdf)
ks("d11", stats.vonmises(2.0).cdf)
ks("d12", stats.lognorm(0.7, scale=np.exp(0.3)).cdf)
ks("d13", stats.weibull_min(1.7, scale=2.0).cdf)
ks("d14", stats.t(5).cdf)
ks("d15", lambda x: 0.3 * stats.expon.cdf(x) + 0.7 * stats.expon(scale=3).cdf(x))
discrete("d16", stats.randint(1, 7))
discrete("d17", stats.geom(0.3))
discrete("d18", stats.logser(0.6))
discrete("d19", stats.nbinom(3.5, 0.4))
discrete("d20", stats.hypergeom(30, 7, 10))
discrete("d21", stats.binom(12, 0.35))
ks("d25a", stats.norm(scale=np.sqrt(2)).cdf)
ks("d25b", stats.cauchy.cdf)

# Multivariate normal with the factor R = [[1, .5], [0, 2]]: covariance R'R.
x = load("d7").reshape(-1, 2)
c = np.cov(x.T)
checked += 1
if np.max(np.abs(c - np.array([[1, 0.5], [0.5, 4.25]]))) > 0.15 or np.max(np.abs(x.mean(0))) > 0.05:
    bad.append(f"d7: covariance {c.tolist()}")
ks("d7first", stats.norm.cdf)  # the first coordinate alone is standard normal
# Points on the unit sphere in three dimensions: norm 1, each coordinate
# uniform on [-1, 1] (Archimedes).
x = load("d23").reshape(-1, 3)
checked += 1
if np.max(np.abs(np.linalg.norm(x, axis=1) - 1)) > 1e-12:
    bad.append("d23: not on the sphere")
ks("d23z", stats.uniform(-1, 2).cdf)
# A permutation of 1..50.
checked += 1
if sorted(load("d22").astype(int).tolist()) != list(range(1, 51)):
    bad.append("d22: not a permutation")
# A sample of 10 indices from 1..100, increasing.
x = load("d24").astype(int)
checked += 1
if len(x) != 10 or np.any(np.diff(x) <= 0) or x[0] < 1 or x[-1] > 100:
    bad.append(f"d24: {x.tolist()}")
# Multinomial counts of 10 trials over p = [.2, .3, .5].
x = load("d26").reshape(-1, 3)
checked += 1
if np.any(x.sum(1) != 10) or np.max(np.abs(x.mean(0) - [2, 3, 5])) > 0.1:
    bad.append(f"d26: means {x.mean(0).tolist()}")

for b in bad:
    print("BAD", b)
print("CHECKED", checked)

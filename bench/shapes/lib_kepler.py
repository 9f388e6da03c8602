# lib_kepler: Kepler's equation E - e sin E = M by bisection on [M - e, M + e]
# to 1e-12, 3000 mean anomalies x 9 eccentricities.
import math
from math import sin

def solve(m, e):
    lo = m - e
    hi = m + e
    iters = 0
    while hi - lo > 1e-12:
        mid = 0.5 * (lo + hi)
        if mid - e * sin(mid) - m > 0.0:
            hi = mid
        else:
            lo = mid
        iters += 1
    return 0.5 * (lo + hi), iters

def main():
    s = 0.0
    n = 0
    for j in range(1, 10):
        e = j * 0.1
        for k in range(3000):
            m = k * (2.0 * math.pi / 3000.0)
            ea, it = solve(m, e)
            s = s + ea
            n = n + it
    print(n)
    print('%.14e' % s)

main()

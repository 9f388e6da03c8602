#!/usr/bin/python3
"""Oracle of the axis tick tests: the rounded ticks of a range, computed here
with NumPy from the nice-step rule (factors 1, 2, 5, 10; nearest rounding at
the geometric midpoints; minor subdivisions 10, 4, 5, 10), compared with the
values, counts and covered range the axis reported.

  axis_ticks_check.py OUT    OUT holds lines "case LO HI LOG EXACT INTERVAL |
  values | major minor | crange"; exit 1 on the first disagreement.
"""
import sys

import numpy as np

FACT = np.array([1.0, 2.0, 5.0, 10.0])
BOUND = np.array([np.sqrt(2), np.sqrt(10), np.sqrt(50), 10.0])
SUBS = np.array([10, 4, 5, 10])


def nice(step, nearest):
    p = np.floor(np.log10(step))
    m = step / 10 ** p
    if nearest:
        i = int(np.argmax(BOUND > round(m, 6) - 1e-12)) if m < 10 else 3
    else:
        i = int(np.argmax(FACT + 1e-7 >= m))
    return FACT[i] * 10 ** p, i


def ticks(lo, hi, log, exact, interval):
    """Automatic count: values, major, minor, covered range (decades when log)."""
    r0, r1 = lo, hi
    if log:
        lo, hi = np.log10(lo), np.log10(hi)
        p0, p1 = np.floor(lo + 5e-6), np.ceil(hi - 5e-6)
        if interval == 0 and p1 - p0 <= 6:
            v = np.arange(p0, p1 + 0.5)
            return 10 ** v, len(v), 8, (p0, p1)
    n = 6 if exact else 5
    step, i = nice((hi - lo) / (n - 1), True)
    if log:
        step = max(step, 1.0)
    minor = SUBS[i] - 1
    if interval > 0:
        step = interval
        _, i = nice(step, True)
        minor = SUBS[i] - 1
    t0 = np.floor(lo / step)
    if np.ceil(lo / step) - lo / step < 5e-6 and np.ceil(lo / step) != lo / step:
        t0 += 1
    t1 = np.ceil(hi / step)
    if hi / step - np.floor(hi / step) < 5e-6 and np.floor(hi / step) != hi / step:
        t1 -= 1
    top, bot = max(t1 * step, hi), min(t0 * step, lo)
    n = int((top - bot) / step + 0.1) + 1
    first = bot
    if exact:
        cov = (lo, hi)
        vals = first + step * np.arange(n)
        vals = vals[(vals >= lo - 1e-7 * (hi - lo)) & (vals <= hi + 1e-7 * (hi - lo))]
    else:
        cov = (first, first + (n - 1) * step)
        vals = first + step * np.arange(n)
    if log:
        minor = max(0, int(step + 0.5) - 1) if step != 1 else 8
        vals = 10 ** vals
    return vals, len(vals), minor, cov


def main(path):
    bad = 0
    for line in open(path):
        if not line.startswith("case"):
            continue
        head, vals, counts, cr = line[4:].split("|")
        lo, hi, log, exact, interval = (float(x) for x in head.split())
        got = np.array([float(x) for x in vals.split()])
        major, minor = (int(x) for x in counts.split())
        crange = np.array([float(x) for x in cr.split()])
        want, wmajor, wminor, wcov = ticks(lo, hi, bool(log), bool(exact), interval)
        what = f"range {lo} {hi} log {log} exact {exact} interval {interval}"
        if got.shape != want.shape or not np.allclose(got, want, rtol=1e-9, atol=1e-9 * (hi - lo)):
            print(f"{what}: values {got} instead of {want}")
            bad = 1
        elif major != wmajor:
            print(f"{what}: MAJOR {major} instead of {wmajor}")
            bad = 1
        elif minor != wminor:
            print(f"{what}: MINOR {minor} instead of {wminor}")
            bad = 1
        elif not np.allclose(crange, wcov, rtol=1e-9, atol=1e-9):
            print(f"{what}: CRANGE {crange} instead of {wcov}")
            bad = 1
    return bad


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

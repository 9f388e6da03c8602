# Writes a main program that checks POLYFILLV on random polygons (convex and
# self-intersecting, partly outside the array, negative coordinates) against
# an even-odd test of the pixel centres computed here with NumPy. Polygons
# with a pixel centre on (or within 1e-6 of) a side are drawn again: there
# the answer depends on rounding, not on the rule.
import sys
import numpy as np

rng = np.random.default_rng(int(sys.argv[2]))
SX, SY = 37, 29


def inside(x, y):
    cx = np.arange(SX) + 0.5
    cy = np.arange(SY) + 0.5
    n = len(x)
    count = np.zeros((SY, SX), dtype=int)
    for i in range(n):
        x0, y0, x1, y1 = x[i], y[i], x[(i + 1) % n], y[(i + 1) % n]
        if y0 == y1:
            continue
        if y0 > y1:
            x0, y0, x1, y1 = x1, y1, x0, y0
        rows = (cy >= y0) & (cy < y1)
        xc = x0 + (x1 - x0) * (cy - y0) / (y1 - y0)
        d = cx[None, :] - xc[:, None]
        if np.any(rows[:, None] & (np.abs(d) < 1e-6)):
            return None
        count += (rows[:, None] & (d > 0)).astype(int)
    return (count % 2 == 1)


lines = ["; Generated: POLYFILLV against an even-odd test of pixel centres."]
made = 0
while made < 60:
    n = int(rng.integers(3, 25))
    x = rng.integers(-15, SX + 15, n)
    y = rng.integers(-12, SY + 12, n)
    m = inside(x, y)
    if m is None:
        continue
    idx = np.flatnonzero(m.ravel())
    want = "[" + ", ".join(str(int(v)) for v in idx) + "L]" if len(idx) else "-1L"
    xs = ", ".join(str(int(v)) for v in x)
    ys = ", ".join(str(int(v)) for v in y)
    lines.append(f"r = polyfillv([{xs}], [{ys}], {SX}, {SY})")
    lines.append(f"assert_eq, r, {want}, 'random polygon {made}'")
    # run lengths expand to the same subscripts
    lines.append(f"rl = polyfillv([{xs}], [{ys}], {SX}, {SY}, 1)")
    lines.append("e = -1L & if rl[0] ge 0 then for k = 0, n_elements(rl) / 2 - 1 do "
                 "e = [e, rl[2 * k + 1] + lindgen(rl[2 * k])]")
    lines.append(f"if n_elements(e) gt 1 then e = e[1:*]")
    lines.append(f"assert_eq, e, {want}, 'run lengths of polygon {made}'")
    made += 1
lines.append("end")
open(sys.argv[1], "w").write("\n".join(lines) + "\n")

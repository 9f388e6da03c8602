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

# Large random polygons whose sides cross everywhere (hundreds of crossings
# on each row, ordered by counting columns, and on the wide array by
# sorting). Their crossings are accumulated in single precision, so pixel
# centres within a small distance of a side (more on the wide array, whose
# larger coordinates have coarser floats) are not compared; the polygon and
# the wanted mask (2 = not compared) go to files that the program reads.
def big_mask(x, y, sx, sy, tol):
    cx = np.arange(sx) + 0.5
    cy = np.arange(sy) + 0.5
    x0, y0 = x.astype(float), y.astype(float)
    x1, y1 = np.roll(x0, -1), np.roll(y0, -1)
    keep = y0 != y1
    x0, y0, x1, y1 = x0[keep], y0[keep], x1[keep], y1[keep]
    lo, hi = np.minimum(y0, y1), np.maximum(y0, y1)
    want = np.zeros((sy, sx), dtype=np.uint8)
    for r in range(sy):
        on = (lo <= cy[r]) & (cy[r] < hi)
        xc = np.sort(x0[on] + (x1[on] - x0[on]) * (cy[r] - y0[on]) / (y1[on] - y0[on]))
        below = np.searchsorted(xc, cx)  # crossings left of each centre
        want[r] = (below % 2 == 1)
        near = np.searchsorted(xc, cx - tol)
        far = np.searchsorted(xc, cx + tol)
        want[r][far > near] = 2
    return want

base = sys.argv[1][:-4]
for k, (n, sx, sy, tol) in enumerate([(3000, 300, 200, 0.01), (5000, 640, 100, 0.01), (3000, 20000, 30, 0.1)]):
    x = rng.integers(-20, sx + 20, n).astype(np.int32)
    y = rng.integers(-10, sy + 10, n).astype(np.int32)
    want = big_mask(x, y, sx, sy, tol)
    name = f"{base}_big{k}.bin"
    with open(name, "wb") as f:
        f.write(x.tobytes() + y.tobytes() + want.tobytes())
    lines.append(f"openr, lun, '{name}', /get_lun & x = lonarr({n}) & y = lonarr({n}) & w = bytarr({sx}, {sy})")
    lines.append("readu, lun, x, y, w & free_lun, lun & w = reform(w, n_elements(w))")
    lines.append(f"m = bytarr({sx}L * {sy}) & r = polyfillv(x, y, {sx}, {sy}) & if r[0] ge 0 then m[r] = 1")
    lines.append(f"assert, total(w eq 2) lt 0.1 * n_elements(w), 'big polygon {k}: few pixels near a side'")
    lines.append(f"assert, total(m ne w and w ne 2) eq 0, 'big polygon {k} against the even-odd rule'")
    lines.append(f"assert, total(m) gt 0.1 * n_elements(m), 'big polygon {k} fills'")
    lines.append(f"rl = polyfillv(x, y, {sx}, {sy}, 1) & e = bytarr({sx}L * {sy})")
    lines.append("for q = 0L, n_elements(rl) / 2 - 1 do e[rl[2 * q + 1]:rl[2 * q + 1] + rl[2 * q] - 1] = 1")
    lines.append(f"assert_eq, e, m, 'run lengths of big polygon {k}'")
lines.append("end")
open(sys.argv[1], "w").write("\n".join(lines) + "\n")

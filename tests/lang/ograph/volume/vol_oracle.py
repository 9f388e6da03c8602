#!/usr/bin/python3
"""Reference ray caster for the axis-aligned orthographic case of the volume
tests: one ray per pixel along +z through voxels z = 0 .. nz-1 (far to near),
nearest sampling, the volume's integer compositing arithmetic.

  vol_oracle.py make NX NY NZ SEED FILE      writes a BYTE volume (x fastest)
  vol_oracle.py check MODE VOL NX NY NZ IMG [options]
      compares the RGB image IMG (the buffer's IMAGE_DATA, w = NX, h = NY)
      with the reference; exits 1 with the worst pixels on a mismatch.
"""
import sys
import numpy as np


def load(path, nx, ny, nz):
    return np.fromfile(path, dtype=np.uint8).reshape(nz, ny, nx)


def reference(mode, vol, opac, color, bg, bounds, zskip):
    nz, ny, nx = vol.shape
    x0, y0, z0, x1, y1, z1 = bounds
    out = np.tile(np.array(bg, dtype=np.float64), (ny, nx, 1))
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            ray = [int(v) for v in vol[z0:z1 + 1, y, x]]
            if mode == "blend":
                m, j = 0, 255
                for v in ray:
                    a = int(opac[v])
                    if zskip and a == 0:
                        continue
                    m = (m * (255 - a) + int(color[v]) * a) >> 8
                    j = (j * (255 - a)) // 255
                op = 255 - j
                out[y, x] = m * op / 255.0 + np.array(bg) * (1 - op / 255.0)
            elif mode == "mip":
                m, j = 0, 0
                for v in ray:
                    a = int(opac[v])
                    if zskip and a == 0:
                        continue
                    if a >= j:
                        m, j = int(color[v]), a
                if j > 0:
                    out[y, x] = m
            elif mode == "sum":
                s, j = float(bg[0]), 255
                for v in ray:
                    a = int(opac[v])
                    if zskip and a == 0:
                        continue
                    s = np.float32(s) * np.float32(1.0 - a / 255.0) + np.float32(color[v])
                    j = j * (255 - a) // 255
                op = 255 - min(j, 255)
                c = int(min(s, 255.0))
                out[y, x] = c * op / 255.0 + np.array(bg) * (1 - op / 255.0)
            elif mode == "avg":
                n = 0
                t = 0
                for v in ray:
                    if zskip and opac[v] == 0:
                        continue
                    t += v
                    n += 1
                if n:
                    out[y, x] = int(t / n)
    return out


def fill(img, xs, ys):
    """The caster's fill of skipped pixels over the whole image: along each
    cast row from cast column d toward d + xs in truncated integer steps
    (the last cast column repeats to the right edge), then down the columns
    between cast rows the same way."""
    out = img.copy()
    h, w = out.shape[:2]
    step = lambda a, b, n: int((int(b) - int(a)) / n)  # toward zero
    rows = list(range(0, h, ys))
    for c in rows:
        for d in range(0, w - 1, xs):
            for ch in range(out.shape[2]):
                if d + xs <= w - 1:
                    inc = step(out[c, d, ch], out[c, d + xs, ch], xs)
                    for k in range(1, xs):
                        out[c, d + k, ch] = (int(out[c, d, ch]) + k * inc) % 256
                else:
                    out[c, d + 1:, ch] = out[c, d, ch]
        if c == 0:
            continue
        p = c - ys
        for x in range(w):
            for ch in range(out.shape[2]):
                inc = step(out[p, x, ch], out[c, x, ch], ys)
                for k in range(1, ys):
                    out[p + k, x, ch] = (int(out[p, x, ch]) + k * inc) % 256
    return out


def main():
    if sys.argv[1] == "make":
        nx, ny, nz, seed = map(int, sys.argv[2:6])
        rng = np.random.default_rng(seed)
        rng.integers(0, 256, size=(nz, ny, nx), dtype=np.uint8).tofile(sys.argv[6])
        return 0
    mode, volf = sys.argv[2], sys.argv[3]
    nx, ny, nz = map(int, sys.argv[4:7])
    img = np.fromfile(sys.argv[7], dtype=np.uint8).reshape(ny, nx, 3).astype(np.float64)
    opts = dict(a.split("=", 1) for a in sys.argv[8:])
    vol = load(volf, nx, ny, nz)
    ramp = np.arange(256)
    opac = ramp if "opacity" not in opts else np.full(256, int(opts["opacity"]))
    if "opacity_file" in opts:
        opac = np.fromfile(opts["opacity_file"], dtype=np.uint8).astype(int)
    color = ramp if "color" not in opts else np.full(256, int(opts["color"]))
    bg = [int(v) for v in opts.get("bg", "0,0,0").split(",")]
    bounds = [int(v) for v in opts.get("bounds", f"0,0,0,{nx-1},{ny-1},{nz-1}").split(",")]
    tol = float(opts.get("tol", "0"))
    want = reference(mode, vol, opac, color, bg, bounds, opts.get("zskip", "0") == "1")
    if "step" in opts:
        xs, ys = (int(v) for v in opts["step"].split(","))
        want = fill(want.astype(int), xs, ys).astype(np.float64)
    diff = np.abs(img - want)
    if diff.max() > tol:
        ys, xs = np.nonzero(diff.max(axis=2) > tol)
        for y, x in list(zip(ys, xs))[:8]:
            print(f"pixel ({x},{y}): got {img[y, x].tolist()} want {want[y, x].tolist()}")
        print(f"{mode}: {len(ys)} pixels beyond {tol}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

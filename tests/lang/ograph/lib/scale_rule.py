# The image resampling rule, step by step in float32, for the oracles of the
# pixel-image tests: scale factors (in - 1) / (out - 1) (in - 1 for one pixel
# out), the sample point i * factor, bilinear interpolation when both
# directions magnify, else the mean of rows y0..y1 and columns x0..x1; the
# result truncated toward zero to bytes.
import numpy as np

f32 = np.float32


def rule(p, wo, ho):
    """p: (rows, columns, components) values; answers (ho, wo, components) bytes."""
    hi, wi, c = p.shape
    p = p.astype(np.float32)
    sx = f32(wi - 1) / f32(wo - 1) if wo > 1 else f32(wi - 1)
    sy = f32(hi - 1) / f32(ho - 1) if ho > 1 else f32(hi - 1)
    bil = sx < 1 and sy < 1
    one = f32(1)
    out = np.zeros((ho, wo, c), np.uint8)
    for i in range(ho):
        y = f32(i) * sy
        y0 = min(int(y), hi - 1); y1 = min(y0 + 1, hi - 1); fy = y - f32(y0)
        for j in range(wo):
            x = f32(j) * sx
            x0 = min(int(x), wi - 1); x1 = min(x0 + 1, wi - 1); fx = x - f32(x0)
            for k in range(c):
                if bil:
                    v = ((one - fx) * p[y0, x0, k] + fx * p[y0, x1, k]) * (one - fy) + \
                        ((one - fx) * p[y1, x0, k] + fx * p[y1, x1, k]) * fy
                else:
                    s = f32(0); n = 0
                    for r in range(y0, y1 + 1):
                        for q in range(x0, x1 + 1):
                            s = s + p[r, q, k]; n += 1
                    v = s / f32(n)
                out[i, j, k] = int(v)
    return out

# lib_distort: a 2-D distortion polynomial of degree 3, term by term, on a
# 250 x 250 grid; the mean shift.
def main():
    n = 4
    kx = [[0.0] * n for i in range(n)]
    ky = [[0.0] * n for i in range(n)]
    for i in range(n):
        for j in range(n):
            kx[i][j] = 1e-3 / (1.0 + i + 2.0 * j)
            ky[i][j] = -2e-3 / (2.0 + i + j)
    kx[0][1] = 1.0
    ky[1][0] = 1.0
    sx = 0.0
    sy = 0.0
    for yy in range(250):
        for xx in range(250):
            u = xx / 250.0
            v = yy / 250.0
            xs = 0.0
            ys = 0.0
            vp = 1.0
            for i in range(n):
                up = 1.0
                for j in range(n):
                    xs = xs + kx[i][j] * up * vp
                    ys = ys + ky[i][j] * up * vp
                    up = up * u
                vp = vp * v
            sx = sx + (xs - u)
            sy = sy + (ys - v)
    print('%.14e %.14e' % (sx / 62500.0, sy / 62500.0))

main()

# lib_brent: Brent's root finder calling its function by name (globals()),
# the roots of cos(x) = c x on [0, pi/2] for 20000 values of c, to 1e-12.
import math
from math import cos

def f(x, c):
    return cos(x) - c * x

def root(fname, a, b, c, tol):
    fa = globals()[fname](a, c)
    fb = globals()[fname](b, c)
    if abs(fa) < abs(fb):
        a, b = b, a
        fa, fb = fb, fa
    cc = a
    fc = fa
    d = 0.0
    mflag = True
    iters = 0
    while fb != 0.0 and abs(b - a) >= tol:
        if fa != fc and fb != fc:
            s = (a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc))
                 + cc * fa * fb / ((fc - fa) * (fc - fb)))
        else:
            s = b - fb * (b - a) / (fb - fa)
        q = (3.0 * a + b) / 4.0
        if ((s - q) * (s - b) >= 0.0 or (mflag and abs(s - b) >= abs(b - cc) / 2.0)
                or (not mflag and abs(s - b) >= abs(cc - d) / 2.0) or (mflag and abs(b - cc) < tol)
                or (not mflag and abs(cc - d) < tol)):
            s = (a + b) / 2.0
            mflag = True
        else:
            mflag = False
        fs = globals()[fname](s, c)
        d = cc
        cc = b
        fc = fb
        if fa * fs < 0.0:
            b = s
            fb = fs
        else:
            a = s
            fa = fs
        if abs(fa) < abs(fb):
            a, b = b, a
            fa, fb = fb, fa
        iters += 1
    return b, iters

def main():
    s = 0.0
    n = 0
    for k in range(20000):
        c = 0.1 + k * 2.5e-4
        r, it = root('f', 0.0, math.pi / 2.0, c, 1e-12)
        s = s + r
        n = n + it
    print(n)
    print('%.14e' % s)

main()

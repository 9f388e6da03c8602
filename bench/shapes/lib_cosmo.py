# lib_cosmo: comoving distance by midpoint summation (5000 steps) for 100
# redshifts, luminosity distance and distance modulus.
from math import sqrt, log10

def dc(z, om, ol, h0, nstep):
    ok = 1.0 - om - ol
    dz = z / nstep
    s = 0.0
    for k in range(nstep):
        zp = 1.0 + (k + 0.5) * dz
        s = s + 1.0 / sqrt(om * zp ** 3 + ok * zp ** 2 + ol)
    return 299792.458 / h0 * s * dz

def main():
    mu = 0.0
    d1 = 0.0
    for i in range(1, 101):
        z = i * 0.02
        d = dc(z, 0.3, 0.7, 70.0, 5000)
        dl = (1.0 + z) * d
        mu = mu + 5.0 * log10(dl) + 25.0
        if i == 50:
            d1 = d
    print('%.14e %.14e' % (d1, mu))

main()

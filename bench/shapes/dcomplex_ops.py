# dcomplex_ops: z = z * w; s = s + z / (z + 2) on complex numbers, 10^6 rounds.
from math import cos, sin

def main():
    z = complex(1.0, 0.0)
    w = complex(cos(1e-3), sin(1e-3))
    s = complex(0.0, 0.0)
    for i in range(1000000):
        z = z * w
        s = s + z / (z + 2.0)
    print('%.14e %.14e %.14e %.14e' % (s.real, s.imag, z.real, z.imag))

main()

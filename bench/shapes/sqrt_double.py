# sqrt_double: s = s + sqrt(float(i)), 3x10^6 rounds.
from math import sqrt

def main():
    s = 0.0
    for i in range(3000000):
        s = s + sqrt(float(i))
    print('%.14e' % s)

main()

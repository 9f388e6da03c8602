# sys_math: abs, sqrt, int conversions, round (of no .5 value here), << and >>.
from math import sqrt

def main():
    s = 0
    t = 0.0
    for i in range(500000):
        x = abs(i - 250000)
        y = sqrt(float(x))
        k = int(i % 30000)
        l = int(y)
        m = (l << 2) + (k >> 1)
        s = s + m + round(y)
        t = t + float(k) * 0.5
    print(s)
    print('%.14e' % t)

main()

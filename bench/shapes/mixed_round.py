# mixed_round: one loop of 2x10^5 rounds mixing %, list reads and stores,
# attributes read and stored, if, while and if/elif (CASE), a call with a
# keyword argument and sqrt.
from math import sqrt

class St:
    pass

def scale(x, factor=None):
    return x * factor

def main():
    a = [0.0] * 100
    st = St()
    st.count = 0
    st.total = 0.0
    for i in range(200000):
        k = i % 100
        v = a[k] + sqrt(float(i))
        if v > 1000.0:
            v = v - 1000.0
        n = i % 13
        while n > 3:
            n = n - 3
        if n == 0:
            st.count = st.count + 1
        elif n == 1:
            st.total = st.total + v
        elif n == 2:
            a[k] = scale(v, factor=0.5)
        else:
            a[k] = v
    print('%d %.14e %.14e' % (st.count, st.total, sum(a)))

main()

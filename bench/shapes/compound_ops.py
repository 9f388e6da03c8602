# compound_ops: += -= *= /= and += 1 / -= 1 (Python has no ++), 10^6 rounds.
def main():
    a = 0
    b = 5000000
    d = 1.0
    e = 1.0
    c = 0
    k = 0
    for i in range(1000000):
        a += i % 10
        b -= 3
        d *= 1.0000001
        e /= 1.00000005
        c += 1
        k -= 1
    print(a, b, c, k)
    print('%.14e %.14e' % (d, e))

main()

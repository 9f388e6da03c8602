# mixed_types: the mixed-type loop (ints and floats, all exact), 5x10^5 rounds.
def main():
    b = 7
    n = 300
    l = 0
    d = 0.0
    q = 0
    for i in range(500000):
        l = l + b * n
        f = (i % 8) + 0.5
        d = d + f * 2.0
        d = d - n // 4
        q = q + l
    print(l, q)
    print('%.14e' % d)

main()

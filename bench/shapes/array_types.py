# array_types: subscript reads of five lists of ints and floats, 5x10^5 rounds.
def main():
    b = list(range(256))
    n = [k - 128 for k in range(256)]
    u = [k + 60000 for k in range(256)]
    q = [k * 1000000000 for k in range(256)]
    d = [k * 0.25 for k in range(256)]
    sb = sn = su = sq = 0
    sd = 0.0
    for i in range(500000):
        k = i % 256
        sb = sb + b[k]
        sn = sn + n[k]
        su = su + u[k]
        sq = sq + q[k]
        sd = sd + d[k]
    print(sb, sn, su, sq)
    print('%.14e' % sd)

main()

# bitwise_ops: & | ^ ~ on ints, 10^6 rounds.
def main():
    h = 0
    g = 0
    c = 0
    for i in range(1000000):
        h = (h ^ i) & 65535
        g = (g | (i & 255)) ^ h
        m = (~h) & 4095
        c = c + m // 16
    print(h, g, c)

main()

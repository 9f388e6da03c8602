# int_ops: the INT loop (values inside 16 bits, all non-negative), 5x10^5 rounds.
def main():
    h = 0
    t = 0
    for j in range(100):
        for i in range(5000):
            h = (h * 3 + i) % 1000
            d = i // 7
            e = i - d * 7
            t = (t + e + h) % 30000
            if e > 3:
                t = t - 1
    print(h, t)

main()

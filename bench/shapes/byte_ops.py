# byte_ops: the BYTE loop, each result masked to 8 bits, 10^6 rounds.
def main():
    b = 0
    c = 1
    n = 0
    for i in range(1000000):
        b = (b + 7) & 255
        c = (c * 3) & 255
        d = (b - c) & 255
        n = n + d // 5
        if b > c:
            n = n + 1
    print(b, c, n)

main()

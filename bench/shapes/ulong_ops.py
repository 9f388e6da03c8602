# ulong_ops: the ULONG generator masked to 32 bits, 10^6 rounds.
def main():
    x = 1
    c = 0
    for i in range(1000000):
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        y = x // 65536
        c = c + y % 7
    print(x, c)

main()

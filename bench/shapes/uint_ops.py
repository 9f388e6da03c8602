# uint_ops: the UINT generator masked to 16 bits, 10^6 rounds.
def main():
    u = 1
    t = 0
    for i in range(1000000):
        u = (u * 25173 + 13849) & 0xFFFF
        v = u // 3
        t = t + v % 100
    print(u, t)

main()

# long64_ops: the hash modulo a prime (inside 63 bits), 10^6 rounds.
def main():
    h = 0
    g = 0
    for i in range(1000000):
        h = (h * 31 + i) % 1000000007
        g = g + h // 1000
    print(h, g)

main()

# long_ops: the LONG generator (no value leaves 32 bits or goes negative), 10^6.
def main():
    x = 1
    z = 0
    for i in range(1000000):
        x = (x * 1103 + 12345) % 65536
        y = x // 13
        z = (z + x * 2 - y) % 1000003
    print(x, y, z)

main()

# ulong64_ops: the ULONG64 generator masked to 64 bits, 10^6 rounds.
def main():
    x = 1
    c = 0
    for i in range(1000000):
        x = (x * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        c = c + (x >> 60)
    print(x >> 11, c)

main()

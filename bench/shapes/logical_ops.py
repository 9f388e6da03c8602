# logical_ops: and, or, not in if conditions, 10^6 rounds.
def main():
    c1 = 0
    c2 = 0
    c3 = 0
    for i in range(1000000):
        j = i % 15
        if j % 3 == 0 and j % 5 == 0:
            c1 += 1
        if j == 1 or j == 7:
            c2 += 1
        if not (j < 10):
            c3 += 1
    print(c1, c2, c3)

main()

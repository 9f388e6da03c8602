# while_collatz: the Collatz steps of 1 to 15000 in a while loop.
def main():
    steps = 0
    for n0 in range(1, 15001):
        n = n0
        while n != 1:
            if n % 2 == 0:
                n = n // 2
            else:
                n = 3 * n + 1
            steps = steps + 1
    print(steps)

main()

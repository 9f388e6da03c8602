# repeat_digits: the digit sums of 1 to 3x10^5; Python has no repeat-until:
# while True with the test at the end.
def main():
    s = 0
    for i in range(1, 300001):
        n = i
        while True:
            s = s + n % 10
            n = n // 10
            if n == 0:
                break
    print(s)

main()

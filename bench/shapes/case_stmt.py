# case_stmt: CASE as an if / elif chain on the selector computed once, 10^6.
def main():
    a = 0
    b = 0
    c = 0
    for i in range(1000000):
        k = i % 6
        if k == 0:
            a = a + 1
        elif k == 1:
            b = b + 2
        elif k == 2:
            a = a - 1
        elif k == 3:
            b = b - 1
            a = a + 3
        else:
            c = c + 1
    print(a, b, c)

main()

# switch_stmt: SWITCH's fall-through written out as an if / elif chain, 10^6.
def main():
    a = b = c = d = e = 0
    for i in range(1000000):
        k = i % 5
        if k == 0:
            a = a + 1
            b = b + 1
        elif k == 1:
            b = b + 1
        elif k == 2:
            c = c + 1
            d = d + 1
            e = e + 1
        elif k == 3:
            d = d + 1
            e = e + 1
        else:
            e = e + 1
    print(a, b, c, d, e)

main()

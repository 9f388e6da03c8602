# unary_minus: unary minus on floats and ints, 10^6 rounds.
def main():
    x = 1.0
    k = 5
    s = 0.0
    for i in range(1000000):
        x = -x
        k = -k + 1
        s = s + x * (i % 10) - (-k)
    print(x, k)
    print('%.14e' % s)

main()

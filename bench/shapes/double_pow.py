# double_pow: ** on floats and on ints, 10^6 rounds.
def main():
    s = 0.0
    c = 0
    for i in range(1, 1000001):
        x = i * 1e-3
        s = s + x ** 2 - x ** 0.5
        c = c + (i % 50) ** 2
    print('%.14e' % s)
    print(c)

main()

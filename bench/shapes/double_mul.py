# double_mul: s = s * 1.0000001, 3x10^6 rounds.
def main():
    s = 1.0
    for i in range(3000000):
        s = s * 1.0000001
    print('%.14e' % s)

main()

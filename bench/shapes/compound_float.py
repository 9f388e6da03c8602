# compound_float: s += i * 0.5, 3x10^6 rounds.
def main():
    s = 0.0
    for i in range(3000000):
        s += i * 0.5
    print('%.14e' % s)

main()

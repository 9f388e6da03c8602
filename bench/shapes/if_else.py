# if_else: an if / elif / else chain on a float, 10^6 rounds.
def main():
    s = 0.0
    for i in range(1000000):
        x = (i % 1000) * 0.01
        if x < 2.5:
            s = s + x
        elif x < 5.0:
            s = s - x
        else:
            s = s + 1.0
    print('%.14e' % s)

main()

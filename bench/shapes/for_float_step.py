# for_float_step: a counter stepping by 0.5 (as j * 0.5), 2x10^5 rounds, 10 times.
def main():
    s = 0.0
    c = 0
    for k in range(10):
        for j in range(200000):
            x = j * 0.5
            s = s + x
            if x >= 50000.0:
                c = c + 1
    print(s, c)

main()

# float_begin_end: x = x + 0.1; if x > 1000.0: c = c + 1, 3x10^6 rounds
# (double precision: the count differs from float32's by a few rounds).
def main():
    x = 0.0
    c = 0
    for i in range(3000000):
        x = x + 0.1
        if x > 1000.0:
            c = c + 1
    print(c)

main()

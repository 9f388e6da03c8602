# float_ops: the FLOAT loop (every value exact in float32 and float64), 10^6.
def main():
    s = 0.0
    c = 0
    for i in range(1000000):
        x = (i % 64) * 0.25
        y = x * x - x / 2.0 + 1.0
        s = s + y
        if s > 1000.0:
            s = s - 1000.0
            c = c + 1
    print(s, c)

main()

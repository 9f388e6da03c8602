# float_add: s = s + 1.5, 3x10^6 rounds (exact in float32 and float64 alike).
def main():
    s = 0.0
    for i in range(3000000):
        s = s + 1.5
    print(s)

main()

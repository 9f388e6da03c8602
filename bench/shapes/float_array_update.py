# float_array_update: a[i] = a[i] + 1.0 over a list of 1000 floats, 10^4 times.
def main():
    a = [0.0] * 1000
    for k in range(10000):
        for i in range(1000):
            a[i] = a[i] + 1.0
    print(a[0], a[999], sum(a))

main()

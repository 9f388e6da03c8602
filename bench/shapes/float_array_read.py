# float_array_read: s = s + a[i % 1000] over a list of 1000 floats, 3x10^6.
def main():
    a = [(k % 8) / 8 for k in range(1000)]
    s = 0.0
    for i in range(3000000):
        s = s + a[i % 1000]
    print(s)

main()

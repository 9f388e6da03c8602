# array_offsets: a[i + 1], a[i + 2] and a[-1] on a list of 1000, 1000 passes.
def main():
    a = [k % 97 for k in range(1000)]
    for k in range(1000):
        for i in range(998):
            a[i] = (a[i + 1] + a[i + 2] + a[-1]) % 1000
        a[-1] = a[0]
    print(a[0], a[500], a[-1])

main()

# long_array_store: a[i % 1000] = i into a list of 1000 ints, 3x10^6 rounds.
def main():
    a = [0] * 1000
    for i in range(3000000):
        a[i % 1000] = i
    print(a[0], a[500], a[999])

main()

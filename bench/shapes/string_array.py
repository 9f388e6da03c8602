# string_array: subscript reads and stores of lists of strings and len, 10^6.
def main():
    names = ['alpha', 'beta', 'gamma', 'delta', 'epsilon']
    a = [''] * 100
    n = 0
    for i in range(1000000):
        k = i % 100
        a[k] = names[i % 5]
        n = n + len(a[k])
    print(n, a[99])

main()

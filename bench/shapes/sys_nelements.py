# sys_nelements: len() in a while condition over a list of 1000, 10^4 times.
def main():
    a = list(range(1000))
    s = 0
    for k in range(10000):
        i = k % 7
        while i < len(a):
            s = s + a[i]
            i = i + 7
    print(s)

main()

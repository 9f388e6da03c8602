# sys_nelements: len() in a while condition over a list of 1000, 5000 times.
def main():
    a = list(range(1000))
    s = 0
    for k in range(5000):
        i = k % 7
        while i < len(a):
            s = s + a[i]
            i = i + 7
    print(s)

main()

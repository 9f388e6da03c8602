# array_compound: a[i] += x into three lists of 1000, 1000 passes.
def main():
    ia = [0] * 1000
    la = [0] * 1000
    fa = [0.0] * 1000
    for k in range(1000):
        for i in range(1000):
            ia[i] += 1
            la[i] += k
            fa[i] += 0.5
    print(ia[7], la[7], fa[7])

main()

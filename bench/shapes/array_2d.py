# array_2d: Gauss-Seidel sweeps on a 150 x 150 grid of lists, a[j][i], 50 sweeps.
def main():
    n = 150
    a = [[0.0] * n for j in range(n)]
    a[0] = [1.0] * n
    for sweep in range(50):
        for j in range(1, n - 1):
            for i in range(1, n - 1):
                a[j][i] = (a[j][i - 1] + a[j][i + 1] + a[j - 1][i] + a[j + 1][i]) * 0.25
    print('%.14e %.14e' % (a[1][75], a[75][75]))

main()

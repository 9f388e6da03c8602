# compare_ops: == != < <= > >= on ints and floats as if conditions, 5x10^5.
def main():
    c = 0
    for i in range(500000):
        j = i % 17
        x = j * 0.5
        if j == 3:
            c = c + 1
        if j != 5:
            c = c + 2
        if x < 4.0:
            c = c + 3
        if x <= 4.0:
            c = c + 4
        if j > 12:
            c = c + 5
        if x >= 6.5:
            c = c + 6
    print(c)

main()

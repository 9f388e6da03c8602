# for_long_down: a loop counting down, 10^6 rounds, three statements.
def main():
    s = 0
    m = 0
    for i in range(999999, -1, -1):
        s = s + i % 100
        if i % 1000 == 999:
            m = m + 1
        s = s - 1
    print(s, m)

main()

# for_ulong64_body: a loop of 10^6 rounds with a body of three statements.
def main():
    s = 0
    t = 0
    for i in range(1000000):
        s = s + (i & 15)
        t = t ^ i
        if i % 3 == 0:
            s = s + 1
    print(s, t)

main()

# string_concat: s = t + 'def', 10^6 rounds.
def main():
    t = 'abc'
    for i in range(1000000):
        s = t + 'def'
    print(s, len(s))

main()

# for_byte_nested: a counter of 0 to 199 inside a loop of 2x10^4 rounds.
def main():
    s = 0
    for k in range(20000):
        for b in range(200):
            s = s + b
    print(s)

main()

# long_mod: c = c + (i % 7), 5x10^6 rounds (i >= 0: % is MOD).
def main():
    c = 0
    for i in range(5000000):
        c = c + (i % 7)
    print(c)

main()

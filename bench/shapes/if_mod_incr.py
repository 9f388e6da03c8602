# if_mod_incr: if i % 3 == 0: c += 1, 5x10^6 rounds.
def main():
    c = 0
    for i in range(5000000):
        if i % 3 == 0:
            c += 1
    print(c)

main()

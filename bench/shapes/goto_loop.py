# goto_loop: the label-and-GOTO loop as a while loop, 3x10^6 rounds.
def main():
    i = 0
    s = 0
    while True:
        s = s + (i % 11)
        i = i + 1
        if not (i < 3000000):
            break
    print(s)

main()

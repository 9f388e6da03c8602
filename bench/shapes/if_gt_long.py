# if_gt_long: if i > 5000000: c = c + 1, 10^7 rounds.
def main():
    c = 0
    for i in range(10000000):
        if i > 5000000:
            c = c + 1
    print(c)

main()

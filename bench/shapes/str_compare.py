# str_compare: string concatenation and ==, <, != on strings, 5x10^5 rounds.
def main():
    words = ['apple', 'banana', 'cherry', 'date']
    c1 = c2 = c3 = 0
    for i in range(500000):
        w = words[i % 4]
        if w == 'banana':
            c1 += 1
        if w < 'c':
            c2 += 1
        s = w + '_' + w
        if s != 'date_date':
            c3 += 1
    print(c1, c2, c3, s)

main()

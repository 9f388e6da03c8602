# for_int_body: two nested for loops (200 x 5000) with a body of four statements.
def main():
    s = 0
    t = 0
    z = 0
    for j in range(200):
        for i in range(5000):
            k = i % 7
            s = s + k
            if k == 0:
                z = z + 1
            t = t + j
    print(s, t, z)

main()

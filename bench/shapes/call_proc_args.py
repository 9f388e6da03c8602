# call_proc_args: a function of a float, an int and a string; the output
# argument is its result, 10^6 calls.
def acc(x, n, tag):
    return x * 2.0 + n

def main():
    s = 0.0
    for i in range(1000000):
        r = acc(0.5, i % 10, 'ab')
        s = s + r
    print('%.14e' % s)

main()

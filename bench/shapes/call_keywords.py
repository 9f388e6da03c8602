# call_keywords: a function called with keyword arguments and a flag, 10^6.
def f(x, scale=1.0, offset=0.0, neg=False):
    y = x * scale + offset
    if neg:
        y = -y
    return y

def main():
    s = 0.0
    for i in range(1000000):
        if i % 2 == 0:
            s = s + f(1.5, scale=2.0, offset=0.25)
        else:
            s = s + f(0.5, scale=3.0, offset=1.0, neg=True)
    print('%.14e' % s)

main()

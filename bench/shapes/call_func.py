# call_func: s = s + f(1.5), f returning x * 2.0, 3x10^6 calls.
def f(x):
    return x * 2.0

def main():
    s = 0.0
    for i in range(3000000):
        s = s + f(1.5)
    print(s)

main()

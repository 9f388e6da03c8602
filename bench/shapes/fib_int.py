# fib_int: recursive fib(30), printed as the 16-bit INT the KWO sums wrap to
# (wrapping at the end gives the same as wrapping each sum).
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)

def main():
    x = fib(30)
    print(((x + 32768) & 0xFFFF) - 32768)

main()

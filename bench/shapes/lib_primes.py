# lib_primes: primes below 2x10^5 by trial division by the primes found so
# far, the table in module globals (the COMMON block), GOTO loops as while.
primes = []
nprimes = 0

def init():
    global primes, nprimes
    primes = [0] * 20000
    primes[0] = 2
    nprimes = 1

def isprime(n):
    k = 0
    while True:
        p = primes[k]
        if p * p > n:
            return 1
        if n % p == 0:
            return 0
        k = k + 1
        if not (k < nprimes):
            break
    return 1

def main():
    global nprimes
    init()
    n = 3
    while True:
        if isprime(n):
            primes[nprimes] = n
            nprimes = nprimes + 1
        n = n + 2
        if not (n < 200000):
            break
    print(nprimes, primes[nprimes - 1], sum(primes))

main()

# complex_ops: z = z * w + c summed on complex numbers, 10^6 rounds.
def main():
    z = complex(0, 0)
    w = complex(0, 1)
    c = complex(1, 2)
    s = complex(0, 0)
    for i in range(1000000):
        z = z * w + c
        s = s + z
    print(s.real, s.imag, z.real, z.imag)

main()

# common_sysvar: module globals (the shared block), math.pi and a global
# holding !DTOR's value (a FLOAT: pi / 180 rounded to single precision).
import math

DTOR = 0.01745329238474369

count = 0
total = 0.0
bumps = 0

def bump():
    global bumps
    bumps = bumps + 1

def main():
    global count, total, bumps
    count = 0
    total = 0.0
    bumps = 0
    f = 0.0
    for i in range(1000000):
        total = total + math.pi * (i % 360)
        count = count + 1
        if i % 1000 == 0:
            bump()
        f = f + DTOR
    print(count, bumps)
    print('%.14e %.14e' % (total, f))

main()

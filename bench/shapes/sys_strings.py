# sys_strings: str, strip, len, find, slices and a whitespace-run regex, 2x10^5.
import re

def main():
    runs = re.compile(r'\s+')
    n = 0
    c = 0
    for i in range(200000):
        t = str(i).strip()
        n = n + len(t)
        p = t.find('7')
        if p >= 0:
            c = c + p
        u = t[1:3]
        n = n + len(u)
        v = runs.sub(' ', '  a  ' + t + '   b ')
        n = n + len(v)
    print(n, c, v + '.')

main()

# call_by_name: functions called through their names (globals()) and a
# method through getattr, 3x10^5 rounds of the three.
def sq(x):
    return x * x

def cube(x):
    return x * x * x

def put(n):
    return n + 1

class Obj:
    def __init__(self, base):
        self.base = base

    def get(self, k):
        return self.base + k

def main():
    names = ['sq', 'cube']
    o = Obj(10)
    s = 0
    t = 0
    u = 0
    for i in range(300000):
        s = s + globals()[names[i % 2]](i % 30)
        r = globals()['put'](i % 7)
        t = t + r
        u = u + getattr(o, 'get')(i % 3)
    print(s, t, u)

main()

# method_body: two methods with real bodies (a running mean), 10^6 calls.
class Acc:
    def __init__(self):
        self.total = 0.0
        self.count = 0

    def add(self, v):
        self.total = self.total + v
        self.count += 1
        return self.total / self.count

    def reset(self):
        self.total = 0.0
        self.count = 0

def main():
    o = Acc()
    m = 0.0
    for i in range(1000000):
        m = m + o.add(i % 100)
        if i % 1000 == 999:
            o.reset()
    print('%.14e' % m)

main()

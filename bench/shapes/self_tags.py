# self_tags: a method reading and storing self's attributes, 6x10^5 calls.
class Particle:
    def __init__(self, a):
        self.x = 0.0
        self.v = 0.0
        self.a = a
        self.n = 0

    def step(self, dt):
        self.v = self.v + self.a * dt
        self.x = self.x + self.v * dt
        if self.x > 100.0:
            self.x = self.x - 100.0
            self.n += 1

    def pos(self):
        return self.x

    def laps(self):
        return self.n

def main():
    p = Particle(2.0)
    for i in range(600000):
        p.step(0.01)
    print('%d %.14e' % (p.laps(), p.pos()))

main()

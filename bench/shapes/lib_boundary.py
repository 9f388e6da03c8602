# lib_boundary: an 8-neighbour boundary walk (Moore tracing) round a slotted
# disk on a 300 x 300 image, 200 times; the CASE on the direction as an if chain.
def walk(img, x0, y0):
    x = x0
    y = y0
    d = 7
    first = -1
    n = 0
    sumx = 0
    done = False
    while True:
        k = (d + 5) % 8
        found = False
        while True:
            if k == 0:
                dx = 1; dy = 0
            elif k == 1:
                dx = 1; dy = 1
            elif k == 2:
                dx = 0; dy = 1
            elif k == 3:
                dx = -1; dy = 1
            elif k == 4:
                dx = -1; dy = 0
            elif k == 5:
                dx = -1; dy = -1
            elif k == 6:
                dx = 0; dy = -1
            else:
                dx = 1; dy = -1
            if img[y + dy][x + dx] != 0:
                found = True
            else:
                k = (k + 1) % 8
            if found:
                break
        if first < 0:
            first = k
        elif x == x0 and y == y0 and k == first:
            done = True
        if not done:
            x = x + dx
            y = y + dy
            d = k
            n = n + 1
            sumx = sumx + x
        if done:
            break
    return n, sumx

def main():
    nx = 300
    img = [[0] * nx for y in range(nx)]
    for y in range(nx):
        for x in range(nx):
            if (x - 150) ** 2 + (y - 150) ** 2 <= 14400 and not (140 < x < 160 and y < 150):
                img[y][x] = 1
    y0 = -1
    for y in range(nx):
        for x in range(nx):
            if img[y][x] != 0:
                x0 = x; y0 = y
                break
        if y0 >= 0:
            break
    total = 0
    for rep in range(200):
        n, sx = walk(img, x0, y0)
        total = total + n
    print(x0, y0, total, sx)

main()

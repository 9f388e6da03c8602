# lib_sha1: SHA-1 of a 128000-byte message over 32-bit words (masked), written
# out: padding, the schedule, the 80 rounds.
M = 0xFFFFFFFF

def rotl(x, n):
    return ((x << n) | (x >> (32 - n))) & M

def digest(msg):
    n = len(msg)
    ln = ((n + 8) // 64 + 1) * 64
    p = bytearray(ln)
    p[0:n] = msg
    p[n] = 128
    bits = n * 8
    for k in range(8):
        p[ln - 1 - k] = (bits >> (8 * k)) & 255
    h0 = 0x67452301
    h1 = 0xEFCDAB89
    h2 = 0x98BADCFE
    h3 = 0x10325476
    h4 = 0xC3D2E1F0
    w = [0] * 80
    for blk in range(0, ln, 64):
        for t in range(16):
            k = blk + 4 * t
            w[t] = (p[k] << 24) | (p[k + 1] << 16) | (p[k + 2] << 8) | p[k + 3]
        for t in range(16, 80):
            w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1)
        a, b, c, d, e = h0, h1, h2, h3, h4
        for t in range(80):
            if t < 20:
                f = (b & c) | ((~b & M) & d)
                kc = 0x5A827999
            elif t < 40:
                f = b ^ c ^ d
                kc = 0x6ED9EBA1
            elif t < 60:
                f = (b & c) | (b & d) | (c & d)
                kc = 0x8F1BBCDC
            else:
                f = b ^ c ^ d
                kc = 0xCA62C1D6
            tmp = (rotl(a, 5) + f + e + kc + w[t]) & M
            e = d
            d = c
            c = rotl(b, 30)
            b = a
            a = tmp
        h0 = (h0 + a) & M
        h1 = (h1 + b) & M
        h2 = (h2 + c) & M
        h3 = (h3 + d) & M
        h4 = (h4 + e) & M
    return 'sha1:' + '%08x%08x%08x%08x%08x' % (h0, h1, h2, h3, h4)

def main():
    msg = bytes(i % 251 for i in range(128000))
    print(digest(msg))

main()

"""Damages a plain save file by its structure, as a hostile file would:
reads the record chain, finds heap records by what their values hold, and
changes words of their bodies in place (the chain stays as it is).

Usage: savpatch.py FILE OUT EDIT...
An EDIT is WHAT=VALUE: WHAT names a word, VALUE a word or another WHAT
(whose present value is taken):
  id:SEL        the heap id of the heap record SEL (the first word of its body)
  word:SEL:K    the K-th word of the body of SEL (from 0)
SEL picks a heap record: 'string:TEXT' (a scalar string TEXT), 'float:D0,D1,..'
(a FLOAT array of those dimensions), or 'object:CLASS[:N]' (the N-th object
record of the class, from 0)."""
import struct
import sys


def records(d):
    at, out = 4, []
    while at + 16 <= len(d):
        t, lo, hi, _ = struct.unpack('>IIII', d[at:at + 16])
        nxt = hi << 32 | lo
        if t == 6 or nxt <= at:
            break
        out.append((t, at + 16, nxt))
        at = nxt
    return out


def word(d, at):
    return struct.unpack('>I', d[at:at + 4])[0]


def heap_record(d, sel):
    kind, _, arg = sel.partition(':')
    n = 0
    if kind == 'object':
        arg, _, k = arg.partition(':')
        n = int(k or 0)
    for t, b, e in records(d):
        if t != 16:
            continue
        vtype, vflags = word(d, b + 8), word(d, b + 12)
        if kind == 'string' and vtype == 7 and not vflags & 0x04:
            # after the marker 7: the string's length, then its counted bytes
            if word(d, b + 16) == 7 and d[b + 28:b + 28 + word(d, b + 24)].decode('latin-1') == arg:
                return b, e
        elif kind == 'float' and vtype == 4 and vflags & 0x04 and word(d, b + 16) == 8:
            nd = word(d, b + 32)
            dims = [word(d, b + 48 + 4 * i) for i in range(nd)]
            if dims == [int(x) for x in arg.split(',')]:
                return b, e
        elif kind == 'object' and word(d, b + 4) & 0x4 and arg.upper().encode() in d[b:b + 200]:
            if n == 0:
                return b, e
            n -= 1
    sys.exit('savpatch: no heap record ' + sel)


def place(d, what):
    kind, _, sel = what.partition(':')
    if kind == 'id':
        return heap_record(d, sel)[0]
    if kind == 'word':
        sel, _, k = sel.rpartition(':')
        b, e = heap_record(d, sel)
        if b + 4 * int(k) + 4 > e:
            sys.exit('savpatch: word %s past its record' % k)
        return b + 4 * int(k)
    sys.exit('savpatch: no word ' + what)


def main():
    src, out, edits = sys.argv[1], sys.argv[2], sys.argv[3:]
    d = bytearray(open(src, 'rb').read())
    for e in edits:
        what, _, value = e.partition('=')
        v = int(value, 0) if value[0].isdigit() else word(d, place(d, value))
        struct.pack_into('>I', d, place(d, what), v)
    open(out, 'wb').write(d)


if __name__ == '__main__':
    main()

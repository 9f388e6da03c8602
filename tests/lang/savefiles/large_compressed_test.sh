#!/usr/bin/env bash
# RESTORE of large compressed records: SAVE's bodies (pieces ending at sync
# points, each free to refer back into the one before) are inflated in
# pieces side by side; damage anywhere in such a body costs the record as
# it does when inflated in one go; bodies written by other producers (one
# stream without flush points; sync and full flushes at other places, one
# piece larger than the reader takes at once) restore too.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
make="s = {q: 'abc', a: dindgen(3e6) / 7d, b: 'tail'} & g = (lindgen(5e6) mod 1000) * 3 & k = 5"
check="print, array_equal(s.a, dindgen(3e6) / 7d), s.b, s.q, array_equal(g, (lindgen(5e6) mod 1000) * 3), k"
session "$make" "save, s, k, g, filename='z.sav', /compress" "save, s, k, g, filename='p.sav'" >/dev/null
same "$(session "restore, 'z.sav'" "$check")" "   1tailabc   1       5" "large compressed records"

# Random bytes are stored as they are, so the sync point's bytes planted in
# them stand in the compressed body where no piece ends.
got=$(session "seed = 5l & y = byte(randomu(seed, 3e7) * 256)" \
  "for i = 0, 29 do y[i * 1000003 + 5000 : i * 1000003 + 5003] = [0b, 0b, 255b, 255b]" \
  "save, y, filename='r.sav', /compress & y2 = y & y = 0" "restore, 'r.sav'" "print, array_equal(y, y2)")
same "$got" "   1" "sync bytes inside stored data"
same "$(python3 -c "print(open('r.sav', 'rb').read().count(b'\x00\x00\xff\xff') > 40)")" "True" "planted sync bytes in the file"

# Damaged copies of the largest record: a sync point's stored-block length,
# a byte inside a piece, the record's Adler-32.
python3 - <<'PY'
import struct
b = open('z.sav', 'rb').read()
at, recs = 4, []
while True:
    t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
    if t == 6:
        break
    nxt = (hi << 32) | lo
    recs.append((at, nxt))
    at = nxt
s, e = max(recs, key=lambda r: r[1] - r[0])
body = b[s + 16:e]
marks = [i for i in range(len(body) - 4) if body[i:i + 4] == b'\x00\x00\xff\xff']
assert len(marks) > 8, marks
mid = s + 16 + marks[len(marks) // 2]
for name, off in (('bad_mark', mid + 3), ('bad_data', mid + 500), ('bad_sum', e - 2)):
    d = bytearray(b)
    d[off] ^= 0x55
    open(name + '.sav', 'wb').write(d)
PY
for f in bad_mark bad_data bad_sum; do
  got=$(session "s = 1 & k = 0" "restore, '$f.sav'" "print, s, k")
  expect "$f: message" '^% RESTORE: Unexpected item code found in save file\.$' "$got"
  expect "$f: the other records restored" '^ +1 +5$' "$got"
  reject "$f: no crash" 'Internal error|Segmentation|Abort' "$got"
done

# The plain file's records compressed by Python's zlib.
python3 - <<'PY'
import struct, zlib
b = open('p.sav', 'rb').read()
for mode in ('one', 'flushes'):
    out, at = bytearray(b'SR\x00\x06'), 4
    while True:
        t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
        if t == 6:
            out += b[at:at + 16]
            break
        nxt = (hi << 32) | lo
        body = b[at + 16:nxt]
        if mode == 'one':
            z = zlib.compress(body)
        else:
            c, z, i, k = zlib.compressobj(), bytearray(), 0, 0
            while i < len(body):
                n = (700000, 3000000, 1048576, 123457)[k % 4]
                k += 1
                z += c.compress(body[i:i + n]) + c.flush(zlib.Z_FULL_FLUSH if k % 3 == 0 else zlib.Z_SYNC_FLUSH)
                i += n
            z += c.flush()
        n = len(out) + 16 + len(z)
        out += struct.pack('>IIII', t, n & 0xFFFFFFFF, n >> 32, 0) + z
        at = nxt
    open(mode + '.sav', 'wb').write(out)
PY
for f in one flushes; do
  same "$(session "restore, '$f.sav'" "$check")" "   1tailabc   1       5" "other producer: $f"
done
finish

#!/usr/bin/env bash
# Save files whose structure descriptions are shaped to hurt the reader:
# anonymous structures nested 10^5 deep (each level a valid description)
# and a class named as its own superclass. Each is refused with the damaged
# file message, what came before it restores, and the session goes on;
# nesting the reader accepts still restores whole.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
session "i = 5" "t = 1b & for k = 1, 2 do t = {a:t}" "save, i, t, filename='n2.sav'" \
  "void = {par, p:1} & void = {kid, inherits par, k:2}" "o = obj_new('kid')" "save, i, o, filename='kid.sav'" >/dev/null
python3 - <<'PY'
import struct
# Repeats the inner level of {a:{a:1b}} (an anonymous description of one
# structure tag: its entry, name and array descriptor, 104 bytes) and moves
# the record chain's offsets past it.
def nested(n, dst):
    b = bytearray(open('n2.sav', 'rb').read())
    k = b.find(bytes.fromhex('00000009' '00000000' '00000000' '00000001' '00000000' '00000000' '00000008' '00000034'))
    assert k > 0
    recs, off = [], 4
    while True:
        typ, lo, hi, _ = struct.unpack('>IIII', b[off:off + 16])
        recs.append((off, typ, lo | hi << 32))
        if typ == 6:
            break
        off = lo | hi << 32
    extra = bytes(b[k:k + 104]) * (n - 2)
    b[k:k] = extra
    for o, typ, nx in recs:
        if typ != 6 and nx > k:
            nn = nx + len(extra)
            b[o + 4:o + 12] = struct.pack('>II', nn & 0xFFFFFFFF, nn >> 32)
    open(dst, 'wb').write(b)
nested(60, 'deep60.sav')
nested(100000, 'deep1e5.sav')
# KID's list of superclasses names KID instead of PAR.
b = bytearray(open('kid.sav', 'rb').read())
names = [i for i in range(len(b) - 4) if b[i:i + 4] == b'PAR\0']
assert names
b[names[0]:names[0] + 3] = b'KID'
open('self.sav', 'wb').write(b)
PY
got=$(session "restore, 'deep60.sav'" \
  "d = 0 & x = t & while size(x, /type) eq 8 do begin & x = x.a & d++ & endwhile & print, i, d, x")
same "$got" "       5      60   1" "60 levels restore"
for f in deep1e5 self; do
  got=$(session "restore, '$f.sav'" "print, i, n_elements(t), obj_valid(o)" "print, 'alive'")
  same "$got" "% RESTORE: Unexpected item code found in save file.
% Execution halted at: \$MAIN\$          
       5           0   0
alive" "$f.sav"
done
finish

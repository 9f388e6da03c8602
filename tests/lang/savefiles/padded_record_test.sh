#!/usr/bin/env bash
# Compressed save files whose record goes on, inside its zlib stream, with
# megabytes of deflated zeros after what it declares: a variable record and
# a compiled routine's record. RESTORE and the save-file object read what
# the record declares and report the damage instead of inflating the
# padding: RESTORE after restoring the other records, the object's scan
# (OBJ_NEW) at once for the value, and the object's RESTORE of the routine
# (the scan reads only a routine's start).
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat > padfn.pro <<'EOF'
function padfn, x
  return, x + 1
end
EOF
session "a = 5 & b = 'text' & c = findgen(10)" "save, a, b, c, filename = 'c.sav', /compress" \
  ".compile padfn" "save, 'padfn', /routines, filename = 'r.sav', /compress" >/dev/null
# pad.py IN OUT TYPE: the first record of TYPE (2: variable B, 12: the
# routine) deflated again with 64 MB of zeros after its bytes. A routine's
# deflated bytes pass through the keyed transform, keyed from the
# timestamp's texts.
cat > pad.py <<'PY'
import struct, sys, zlib
M = 0xFFFFFFFF
def tables():
    st = 0x9E3779B9
    out = []
    for _ in range(251 + 241):
        st ^= (st << 13) & M
        st ^= st >> 17
        st ^= (st << 5) & M
        out.append((st >> 11) & 0xFF)
    return out[:251], out[251:]
T1, T2 = tables()
def fnv(h, s):
    for ch in s[:255]:
        h = ((h ^ ch) * 16777619) & M
    return ((h ^ 0x0A) * 16777619) & M
def keyed(data, a, b):
    p1, p2, run, out = a % 251, b % 241, 0, bytearray(data)
    for i in range(len(out)):
        x, y = T1[p1], T2[p2]
        out[i] ^= x ^ y ^ run
        run = (run * 5 + x + (y >> 1) + 1) & 0xFF
        p1, p2 = (p1 + 1) % 251, (p2 + 1) % 241
    return bytes(out)
def counted(raw, pos):
    n = struct.unpack('>I', raw[pos:pos + 4])[0]
    return raw[pos + 4:pos + 4 + n], pos + 4 + n + (4 - n % 4) % 4
src, dst, want = sys.argv[1], sys.argv[2], int(sys.argv[3])
b = open(src, 'rb').read()
out = bytearray(b[:4])
pos, key, done = 4, None, False
while True:
    typ, lo, hi, _ = struct.unpack('>IIII', b[pos:pos + 16])
    nxt = (hi << 32) | lo
    body = b[pos + 16:nxt] if typ != 6 else b''
    if typ == 10:
        raw = zlib.decompress(body)
        date, p = counted(raw, 1024)
        user, p = counted(raw, p)
        host, p = counted(raw, p)
        key = (fnv(fnv(fnv(2166136261, date), user), host), fnv(fnv(fnv(0x5EEDC0DE, host), date), user))
    if typ == want and not done:
        plain = keyed(body, *key) if typ == 12 else body
        raw = zlib.decompress(plain)
        if typ == 12 or raw[4:5] == b'B':
            c = zlib.compressobj(9)
            plain = c.compress(raw) + b''.join(c.compress(bytes(1 << 20)) for _ in range(64)) + c.flush()
            body = keyed(plain, *key) if typ == 12 else plain
            done = True
    new_next = 0 if typ == 6 else len(out) + 16 + len(body)
    out += struct.pack('>IIII', typ, new_next & M, new_next >> 32, 0) + body
    if typ == 6:
        break
    pos = nxt
if not done:
    sys.exit('no record padded')
open(dst, 'wb').write(out)
PY
/usr/bin/python3 pad.py c.sav p.sav 2 && /usr/bin/python3 pad.py r.sav pr.sav 12 || { echo "FAIL: padded files not made"; exit 1; }
joined() { tr '\n' ' ' <<<"$1" | tr -s ' '; }
damage() { echo "Damaged record in save file [^ ]*$1: its compressed body holds more than it declares\\."; }
out=$(joined "$(session "restore, 'c.sav'" "print, 'PLAIN', a, b, n_elements(c)")")
expect "the file before padding" "PLAIN +5text +10" "$out"
reject "the file before padding: no error" "Damaged|Unexpected" "$out"
out=$(joined "$(session "restore, 'p.sav'" "print, 'AFTER', a, n_elements(c)")")
expect "RESTORE reports the damage" "% RESTORE: $(damage p.sav)" "$out"
expect "the other records restore" "AFTER +5 +10" "$out"
out=$(joined "$(session "o = obj_new('KWO_SAVEFILE', 'p.sav')" "print, 'VALID', obj_valid(o)")")
expect "the object's scan reports the damage" "% KWO_SAVEFILE::INIT: $(damage p.sav)" "$out"
expect "no object is made" "VALID +0" "$out"
out=$(joined "$(session "o = obj_new('KWO_SAVEFILE', 'r.sav')" "o->restore, 'padfn', /function" "print, 'FN', padfn(4)")")
expect "the routine file before padding" "FN +5" "$out"
reject "the routine file before padding: no error" "Damaged|Unexpected" "$out"
out=$(joined "$(session "restore, 'pr.sav'")")
expect "RESTORE reports the padded routine" "% RESTORE: $(damage pr.sav)" "$out"
out=$(joined "$(session "o = obj_new('KWO_SAVEFILE', 'pr.sav')" "print, 'NAMES', o->names(/function)" \
  "o->restore, 'padfn', /function")")
expect "the object's scan reads the routine's start" "NAMES +PADFN" "$out"
expect "the object's RESTORE reports the padded routine" "% KWO_SAVEFILE::RESTORE: $(damage pr.sav)" "$out"
finish

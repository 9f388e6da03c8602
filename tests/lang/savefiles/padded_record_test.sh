#!/usr/bin/env bash
# A compressed save file whose variable record goes on, inside its zlib
# stream, with megabytes of deflated zeros after the value: RESTORE and the
# save-file object read the value and report the damage instead of
# inflating the padding; the other records restore.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
session "a = 5 & b = 'text' & c = findgen(10)" "save, a, b, c, filename = 'c.sav', /compress" >/dev/null
/usr/bin/python3 - <<'PY' || { echo "FAIL: padded file not made"; exit 1; }
import struct, zlib
b = open('c.sav', 'rb').read()
out = bytearray(b[:4])
pos = 4
while True:
    typ, lo, hi, _ = struct.unpack('>IIII', b[pos:pos + 16])
    nxt = (hi << 32) | lo
    body = b[pos + 16:nxt] if typ != 6 else b''
    if typ == 2:
        raw = zlib.decompress(body)
        if raw[4:5] == b'B':
            c = zlib.compressobj(9)
            body = c.compress(raw) + b''.join(c.compress(bytes(1 << 20)) for _ in range(64)) + c.flush()
    new_next = 0 if typ == 6 else len(out) + 16 + len(body)
    out += struct.pack('>IIII', typ, new_next & 0xFFFFFFFF, new_next >> 32, 0) + body
    if typ == 6:
        break
    pos = nxt
open('p.sav', 'wb').write(out)
PY
joined() { tr '\n' ' ' <<<"$1" | tr -s ' '; }
damage="Damaged record in save file [^ ]*p.sav: its compressed body holds more than it declares\\."
out=$(joined "$(session "restore, 'c.sav'" "print, 'PLAIN', a, b, n_elements(c)")")
expect "the file before padding" "PLAIN +5text +10" "$out"
reject "the file before padding: no error" "Damaged|Unexpected" "$out"
out=$(joined "$(session "restore, 'p.sav'" "print, 'AFTER', a, n_elements(c)")")
expect "RESTORE reports the damage" "% RESTORE: $damage" "$out"
expect "the other records restore" "AFTER +5 +10" "$out"
out=$(joined "$(session "o = obj_new('KWO_SAVEFILE', 'p.sav')" "o->restore, 'B'" "o->restore, 'C' & print, 'ITEM', n_elements(c)")")
expect "the save-file object reports the damage" "% KWO_SAVEFILE::RESTORE: $damage" "$out"
expect "the object restores the other items" "ITEM +10" "$out"
finish

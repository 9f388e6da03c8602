#!/usr/bin/env bash
# The bytes SAVE writes for a small session (records, XDR words, descriptors,
# the heap records before the variables), the same records deflated one by
# one in a compressed file, and RESTORE of damaged, truncated and foreign
# files: each gives its message and restores what the damage spares.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
export KWO_DATAFILE_USER_COMMENTS=0
setup="i = 5 & s = 'abc' & a = [1L,2L,3L] & p = PTR_NEW(2.5D) & t = {pt, x:1, y:2.0} & u = {pt, x:3, y:4.0}"
out=$(session "$setup & SAVE, i, s, a, p, t, u, FILENAME='small.sav'")$(session "$setup & SAVE, i, s, a, p, t, u, FILENAME='smallz.sav', /COMPRESS")
same "$out" "" "SAVE is silent"

# Hex of a byte range: hx FILE OFFSET COUNT
hx() { od -v -A n -t x1 -j "$2" -N "$3" "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
# Signature, then the timestamp header: type 10, next record at 0x450.
same "$(hx small.sav 0 20)" "53 52 00 04 00 00 00 0a 00 00 04 50 00 00 00 00 00 00 00 00" "timestamp header"
same "$(hx small.sav 20 1024 | tr -d ' 0')" "" "1024 reserved zero bytes"
same "$(hx small.sav 1044 4)" "00 00 00 18" "date length"
expect "C-locale date" '^[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}$' \
  "$(dd if=small.sav bs=1 skip=1048 count=24 2>/dev/null)"
same "$(hx small.sav 1072 32)" "00 00 00 09 3c 75 6e 6b 6e 6f 77 6e 3e 00 00 00 00 00 00 09 3c 75 6e 6b 6e 6f 77 6e 3e 00 00 00" "user and host <unknown>"
same "$(hx small.sav 1104 44)" "00 00 00 0e 00 00 04 88 00 00 00 00 00 00 00 00 00 00 00 0c 00 00 00 06 78 38 36 5f 36 34 00 00 00 00 00 05 6c 69 6e 75 78 00 00 00" "version record"

# The record chain and each body, read by a small walker.
walk() {
  python3 - "$1" <<'PY'
import sys, struct, zlib
b = open(sys.argv[1], 'rb').read()
z = b[:4] == b'SR\x00\x06'
at = 4
while True:
    t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
    if t == 6:
        print(t, b[at:].hex()); break
    nxt = (hi << 32) | lo
    body = b[at + 16:nxt]
    if z: body = zlib.decompress(body)
    if t == 10: body = body[:1024 + 4] + body[1024 + 28:]  # the date aside
    print(t, body.hex())
    at = nxt
PY
}
plain=$(walk small.sav); packed=$(walk smallz.sav)
same "$(cut -d' ' -f1 <<<"$plain" | tr '\n' ' ')" "10 14 15 16 2 2 2 2 2 2 6 " "record types in order"
same "$packed" "$plain" "compressed bodies inflate to the plain ones"
same "$(hx smallz.sav 0 4)" "53 52 00 06" "compressed signature"
rec() { sed -n "$1p" <<<"$plain" | cut -d' ' -f2; }
same "$(rec 3)" "0000000100000001" "heap header: one id"
same "$(rec 4)" "00000001000000020000000500000000000000074004000000000000" "heap data: id, pointer flag, DOUBLE 2.5"
same "$(rec 5)" "0000000149000000000000020000000000000007""00000005" "variable I"
expect "U's descriptor names PT, already described" '^0000000155000000000000080000003400000008.*000000090000000250540000000000010000000200000000000000070000000340800000$' "$(rec 10)"
same "$(sed -n 11p <<<"$plain")" "6 00000006000000000000000000000000" "end record"

# The reader on the writer's file, in a fresh process.
same "$(session "restore, 'small.sav'" "print, i, s, a, *p, t, u")" "       5abc           1           2           3
       2.5000000{       1      2.00000}{       3      4.00000}" "restore"

# Damaged copies: python edits a copy of small.sav; each row is
# name | python statements on the bytearray b | message | statement whose output follows | output
mutate() {
  python3 - "$2" <<PY
import struct, sys
b = bytearray(open('small.sav', 'rb').read())
def w(off, v): b[off:off + 4] = struct.pack('>I', v & 0xFFFFFFFF)
$1
open(sys.argv[1], 'wb').write(b)
PY
}
while IFS='|' read -r name edit msg after want; do
  mutate "$edit" bad.sav
  got=$(session "restore, 'bad.sav'" "$after")
  expect "$name: message" "$msg" "$got"
  [ -n "$want" ] && expect "$name: rest restored" "$want" "$got"
  reject "$name: no crash" 'Internal error: (Bad|Segment)|Segmentation|Abort' "$got"
done <<'ROWS'
foreign|b[0:4] = b'\x7fELF'|Not a valid save file: bad.sav\.|print, n_elements(i)|^ +0$
obsolete|w(0, 0x53520002)|Obsolete SAVE/RESTORE file: bad.sav\.||
vms|w(0, 0x53520005)|VMS-only SAVE/RESTORE file: bad.sav\.||
cut in the middle|del b[1300:]|Truncated save file, restored as much as possible: bad.sav\.|print, i|^ +5$
cut at a record|del b[1316:]|Truncated save file|print, s|^abc$
unfinished record|w(1316, 5)|Truncated save file|print, s|^abc$
type 4|w(1316, 4)|unimplemented RESTORE function|print, s|^abc$
type 11|w(1316, 11)|Procedures can't be restored from old versions\.|print, s, t|abc\{
unknown type|w(1316, 99)|Unexpected item code found in save file\.|print, s, t|abc\{
next offset backwards|w(1320, 1200)|Unexpected item code|print, s|^abc$
next offset to itself|w(1320, 1316)|Unexpected item code|print, s|^abc$
next offset past the end|w(1320, 99999)|Truncated save file|print, s|^abc$
data marker|w(1260, 8)|Unexpected item code found in save file\.|print, n_elements(i), s|0abc
array descriptor marker|w(1348, 9)|Unexpected item code|print, n_elements(a), s|0abc
descriptor count disagrees|w(1360, 4)|Unexpected item code|print, n_elements(a), s|0abc
1 GB of DOUBLE in a small file|w(1340, 5); w(1352, 8); w(1356, 1 << 30); w(1360, 1 << 27); w(1380, 1 << 27)|Unexpected item code|print, n_elements(a), s|0abc
heap count 2^32-1|w(1176, 0xFFFFFFFF)|Unexpected item code|print, i, ptr_valid(p)|5 +0
STR length -1|w(1304, 0xFFFFFFFF)|Unexpected item code|print, n_elements(s), i|0 +5
structure named ../evil|b[1572:1574] = b'./'|Unexpected item code|print, i, n_elements(t)|5 +0
ROWS
[ -e evil__define.pro ] && fail "a file name came from the save file"
expect "conflicting keywords" '^% SAVE: Conflicting keywords\.$' "$(session "save, /routines, /variables")"
same "$(ls kwosave.dat 2>/dev/null)" "" "no file for conflicting keywords"

finish

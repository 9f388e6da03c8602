#!/usr/bin/env bash
# Shared-memory segments between processes: a second session reads what the
# first wrote (the name case-blind); a Python struct reader finds the header
# as laid out (type at 56, dimensions at 80 and 112, data at 176) and the
# string descriptors; segments written by another program with a lying header
# are read back as "Invalid data"; the creator's exit removes its segments,
# a segment of a killed process stays until destroyed.
. "$(dirname "$0")/../lib/testlib.sh"
py=/usr/bin/python3
tag="KWOT$$"
seg="${tag}A"
lie="${tag}LIE"
cleanup_shm() { rm -f "/dev/shm/$seg" "/dev/shm/$lie" "/dev/shm/${tag}K"; }
trap 'cleanup_shm; rm -rf "$work"' EXIT

# The holder keeps the segment mapped while the others look at it.
mkfifo "$work/in"
"$KWO" -quiet <"$work/in" >"$work/out" 2>&1 &
holder=$!
exec 3>"$work/in"
# say STATEMENT...: feed the holder, then wait until it printed the marker
n_marks=0
say() {
  n_marks=$((n_marks + 1))
  printf '%s\n' "$@" "print, 'mark$n_marks'" >&3
  for _ in $(seq 200); do grep -q "^mark$n_marks\$" "$work/out" && return; sleep 0.05; done
  fail "holder did not answer: $*"
}
say "!quiet = 1" "gmem_map, '${seg,,}', 100" "gmem_write, '$seg', bindgen(100)"

header() {
  "$py" - "/dev/shm/$seg" <<'PY'
import os, struct, sys
b = open(sys.argv[1], "rb").read()
status, flags = struct.unpack_from("<qI", b, 0)
typ, = struct.unpack_from("<q", b, 56)
ndim, nelts, esize, dlen = struct.unpack_from("<4q", b, 80)
dims = struct.unpack_from("<8q", b, 112)
print(len(b), status, hex(flags & 0xFFF), (flags >> 12) & 1, typ, ndim, nelts, esize, dlen, dims[:2])
if typ == 1:
    print(b[176:176 + dlen] == bytes(range(100)))
if typ == 7 and ndim:
    for i in range(nelts):
        n, pad, off = struct.unpack_from("<iiq", b, 176 + 16 * i)
        p = 176 + 16 * i + off
        print(repr(b[p:p + n].decode()), b[p + n])
PY
}
same "$(header)" "292 0 0xcab 1 1 1 100 1 100 (100, 0)
True" "header of a BYTE array"

other() { session "!quiet = 1" "gmem_map, '${seg,,}', 100" "$@"; }
same "$(other "x = gmem_read('$seg')" "print, size(x, /tname), total(x eq bindgen(100))")" "BYTE      100.000" \
  "second process reads what the first wrote"
expect "second process: the name is one segment in any case" "Cannot remapped" \
  "$(other "gmem_map, '$seg', 100")"

say "gmem_write, '$seg', ['ab', '', 'it''s'], /big_endian"
same "$(header)" "292 0 0xcab 0 7 1 3 16 57 (3, 0)
'ab' 0
'' 0
\"it's\" 0" "string array descriptors; BIG_ENDIAN clears bit 12"
same "$(other "print, gmem_read('$seg'), format = '(3(a, \"|\"))'")" "ab||it's|" "strings read in the other process"
same "$(other "print, gmem_read('$seg', /report_no_error)" "gmem_write, '$seg', 42L" )" "ab  it's" \
  "the other process reads, then writes"
say "print, gmem_read('$seg')"
expect "the holder sees the other process's write" "^ +42$" "$(cat "$work/out")"

# A too small mapping of an existing segment is refused before anything is touched.
expect "existing segment smaller than asked" "Unable to map global memory.: the existing segment has 292 bytes, 1192 are needed" \
  "$(session "gmem_map, '$seg', 1000" | tr -d '\n' | tr -s ' ')"

# The creator's exit removes the segment.
exec 3>&-
wait $holder
[ -e "/dev/shm/$seg" ] && fail "segment left after its creator ended"

# A killed creator leaves its segment; GMEM_UNMAP with DESTROY removes it.
mkfifo "$work/in2"
"$KWO" -quiet <"$work/in2" >"$work/victim.out" 2>&1 &
victim=$!
exec 4>"$work/in2"
# Killed once the segment is whole (made, sized and its header written).
echo "gmem_map, '${tag}K', 10 & print, 'mapped'" >&4
for _ in $(seq 400); do grep -q '^mapped$' "$work/victim.out" && break; sleep 0.05; done
kill -KILL $victim
wait $victim 2>/dev/null
exec 4>&-
[ -e "/dev/shm/${tag}K" ] || fail "the segment of a killed process is expected to stay"
session "gmem_map, '${tag}K', 10" "gmem_unmap, '${tag}K', /destroy" >/dev/null
[ -e "/dev/shm/${tag}K" ] && fail "DESTROY did not remove the segment"

# Headers that lie: every field is checked against the mapped size.
lying() {
  "$py" - "/dev/shm/$lie" "$1" <<'PY'
import struct, sys
path, case = sys.argv[1], sys.argv[2]
b = bytearray(292)
def hdr(typ, ndim, nelts, esize, dlen, dims, value=0):
    struct.pack_into("<qI", b, 0, 0, 0xCAB | 0x1000)
    struct.pack_into("<q", b, 56, typ)
    struct.pack_into("<q", b, 64, value)
    struct.pack_into("<4q", b, 80, ndim, nelts, esize, dlen)
    struct.pack_into("<8q", b, 112, *(list(dims) + [0] * (8 - len(dims))))
if case == "ndim":     hdr(1, 9, 9, 1, 9, [1] * 8)
elif case == "dims":   hdr(1, 2, 100, 1, 100, [10, 11])
elif case == "negdim": hdr(1, 2, 100, 1, 100, [-10, -10])
elif case == "length": hdr(4, 1, 1000, 4, 4000, [1000])
elif case == "esize":  hdr(4, 1, 25, 1, 25, [25])
elif case == "type":   hdr(8, 1, 1, 16, 16, [1])
elif case == "strlen": hdr(7, 0, 0, 0, 0, [], value=5000)
elif case == "stroff" or case == "strnul" or case == "strneg":
    hdr(7, 1, 2, 16, 40, [2])
    struct.pack_into("<iiq", b, 176, 3, 0, 32)
    b[176 + 32:176 + 36] = b"abc\0"
    off = {"stroff": 10**6, "strnul": 16, "strneg": -16}[case]
    struct.pack_into("<iiq", b, 192, 3, 0, off)
    b[192 + 16:192 + 19] = b"xyz"
    if case == "strnul": b[192 + 16 + 3] = 65
elif case == "good":
    hdr(7, 1, 2, 16, 40, [2])
    struct.pack_into("<iiq", b, 176, 3, 0, 32)
    b[176 + 32:176 + 36] = b"abc\0"
    struct.pack_into("<iiq", b, 192, 3, 0, 20)
    b[192 + 20:192 + 24] = b"xyz\0"
open(path, "wb").write(bytes(b))
PY
  session "!quiet = 1" "gmem_map, '$lie', 100" "x = gmem_read('$lie')" "print, x, format = '(2(a, \"|\"))'" | tr -d '\n' | tr -s ' '
}
same "$(lying good)" "abc|xyz|" "a well-formed segment written by Python"
for c in ndim dims negdim length esize strlen stroff strnul strneg; do
  expect "lying header: $c" "^% KWO_GMEM Error: Invalid data" "$(lying $c)"
done
expect "lying header: structure type" "^% KWO_GMEM Error: Unsupported KWO data type: KWO_TYP_STRUCT." "$(lying type)"
finish

#!/usr/bin/env bash
# The OPS framing layer: the byte image of strings, every scalar type, the
# values that cannot travel, response bytes and error-state tails against a
# Python struct oracle; reads of cut texts that keep the stream in step; and
# a table of corrupt streams, each refused with its error code and no hang.
. "$(dirname "$0")/../lib/testlib.sh"
probe="$(dirname "$KWO")/ops_codec_probe"
py=/usr/bin/python3

oracle() {
  "$py" - <<'PY'
import struct, sys
def s(t): b = t.encode(); return struct.pack("<q", len(b)) + b
out = s("") + s("abc")
out += struct.pack("<BB", 1, 255) + struct.pack("<Bh", 2, -2) + struct.pack("<Bi", 3, -2**31)
out += struct.pack("<Bf", 4, 1.5) + struct.pack("<Bd", 5, -0.0) + struct.pack("<Bff", 6, 1, -2)
out += bytes([7]) + s("it's \"q\"") + struct.pack("<Bdd", 9, 3, 4) + struct.pack("<BH", 12, 65535)
out += struct.pack("<BI", 13, 2**32 - 1) + struct.pack("<Bq", 14, -2**63) + struct.pack("<BQ", 15, 2**64 - 1)
out += bytes([0, 0]) * 4
out += bytes([4]) + bytes([0]) + struct.pack("<BBI", 9, 1, 32)
sys.stdout.buffer.write(out)
PY
}
same "$("$probe" encode | xxd -p)" "$(oracle | xxd -p)" "byte image of the encoded sequence"

# The same bytes decode to the values written.
same "$("$probe" encode | "$probe" decode varlen string:64 var var var var var var var var var var var var var var var var answer:4 tail tail)" \
"ok 0 []
ok 3 [abc]
ok byte 255
ok int -2
ok long -2147483648
ok float 1.5
ok double -0 neg
ok complex 1 -2
ok string 8 [it's \"q\"]
ok dcomplex 3 4
ok uint 65535
ok ulong 4294967295
ok long64 -9223372036854775808
ok ulong64 18446744073709551615
ok undefined
ok undefined
ok undefined
ok undefined
ok answer
ok tail 0 0 0
ok tail 9 1 32" "decoding the sequence"

# Texts longer than the field are cut, and the next item starts at the right byte.
feed() { "$py" -c "import struct, sys; sys.stdout.buffer.write($1)"; }
same "$(feed 'struct.pack("<q", 100) + b"x" * 100 + struct.pack("<q", 2) + b"ok"' | "$probe" decode string:64 string:64)" \
"ok 63 [$(printf 'x%.0s' $(seq 63))]
ok 2 [ok]" "a 100-byte text into 64 bytes"
same "$(feed 'struct.pack("<q", 10) + b"0123456789" + struct.pack("<q", 5) + b"abcde" + struct.pack("<q", 20) + b"K" * 20' | "$probe" decode varlen varlen varlen)" \
"ok 10 [0123456789]
ok 5 [abcde]
ok 20 [KKKKKKKKKKKKKKKKKKKK]" "texts of any length reuse or grow the buffer"

# Corrupt streams: expression of the bytes | items | expected last line
while IFS='|' read -r bytes items want; do
  [ -z "$bytes" ] && continue
  got=$(feed "$bytes" | timeout 10 "$probe" decode $items | tail -1)
  same "$got" "$want" "corrupt stream $bytes"
done <<'TABLE'
b""|string:64|err 3 EOF on control pipe
struct.pack("<q", -1)|string:64|err 9 Unexpected response from server
struct.pack("<q", -1)|varlen|err 9 Unexpected response from server
struct.pack("<q", 2**62)|varlen|err 9 Unexpected response from server
struct.pack("<q", 2**40)|string:64|err 3 EOF on control pipe
struct.pack("<q", 5) + b"ab"|varlen|err 3 EOF on control pipe
b"\x03\x01"|var|err 3 EOF on control pipe
b"\x08\x00"|var|err 28 Unsupported data type for marshaling data
b"\x0a\x00"|var|err 28 Unsupported data type for marshaling data
b"\x0b\x00"|var|err 28 Unsupported data type for marshaling data
b"\x63\x00"|var|err 28 Unsupported data type for marshaling data
b"\x07" + struct.pack("<q", -7)|var|err 9 Unexpected response from server
b"\x09\x07"|tail|err 3 EOF on control pipe
b"\x09\x05\x00\x00\x00\x00"|tail|err 9 Unexpected response from server
b"\x01"|tail|ok tail 1 0 0
b"\x16"|answer:22|ok answer
b"\x17"|answer:22|err 24 Client sent unexpected answer to OPS response
TABLE

same "$("$probe" texts)" "0 No error|0
9 Unexpected response from server|1
24 Client sent unexpected answer to OPS response|0
28 Unsupported data type for marshaling data|0
29 Unknown error|0
-1 Unknown error|0
2 19 22 23 25 28 30 32 37" "error texts, fatal flags and the responses that need an answer"
finish

#!/usr/bin/env bash
# An array of 2^31 bytes or more is described by the wide array descriptor
# (marker 18, 64-bit lengths and dimensions): a BYTARR of 2^31 + 8 bytes
# saved in one process restores in another with its elements in place.
# Plain build only: the instrumented build cannot hold two such arrays'
# worth of shadow memory.
. "$(dirname "$0")/../lib/testlib.sh"
if [ -n "${ASAN_OPTIONS:-}" ]; then echo "skipped in the sanitizer run"; exit 0; fi
avail=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
if [ "$avail" -lt 6 ]; then echo "skipped: ${avail} GB of memory available, 6 needed"; exit 0; fi
cd "$work"
got=$(session "b = bytarr(2LL^31 + 8) & b[0] = 7b & b[-1] = 9b & b[2LL^31] = 3b & save, b, filename='wide.sav'" \
  "print, 'saved'")
same "$got" "saved" "save of 2^31 + 8 bytes"
# The descriptor in the file: marker 18, then element length 1 and the byte
# length 2^31 + 8 as pairs of words.
at=$(head -c 8192 wide.sav | python3 -c "
import sys
d = sys.stdin.buffer.read()
print(d.find(bytes.fromhex('00000012' '00000000' '00000001' '00000000' '80000008')))")
[ "$at" -gt 0 ] || fail "no wide array descriptor in the file"
got=$(session "restore, 'wide.sav'" \
  "print, n_elements(b), b[0], b[-1], b[2LL^31], max(b[1:2LL^31-1]), max(b[2LL^31+1:2LL^31+6])" "help, b")
same "$got" "            2147483656   7   9   3   0   0
B               BYTE      = Array[2147483656]" "restore in a new process"
rm -f wide.sav
finish

#!/usr/bin/env bash
# Segments larger than /dev/shm can hold (a 256 KB tmpfs in a mount
# namespace of the test's own): SHMMAP refuses them with the reason instead
# of the process dying of SIGBUS when it first writes to a SHMVAR of one,
# leaves no object behind, and the session and smaller segments go on.
. "$(dirname "$0")/../lib/testlib.sh"
if ! small_shm_ready; then
  echo "note: no unprivileged mount namespace here: the small /dev/shm checks are skipped"
  finish
fi
refused='SHMMAP: Unable to create shared memory segment\. '
reserved='bytes of shared memory \(/dev/shm\) could not be reserved: No space left on device'

# 'sparse' is an object another program sized without writing it: all holes.
out=$(pre="truncate -s 1600000 /dev/shm/sparse" small_shm \
  "shmmap, 'big', 1600000, /BYTE" "print, 'state ', !error_state.name, !error_state.sys_code[0]" \
  "a = shmvar('big')" "a[*] = 1b" "print, 'after big', file_test('/dev/shm/big')" \
  "shmmap, 'off', 1600000, /BYTE, OFFSET = 4100" "print, 'after offset'" \
  "shmmap, 'sp', 1600000, /BYTE, OS_HANDLE = 'sparse'" "print, 'after sparse'" \
  "shmmap, 'fits', 25000, /LONG, OFFSET = 8200" "v = shmvar('fits')" "v[*] = lindgen(25000)" \
  "print, 'fits', long64(total(v, /DOUBLE))" \
  "shmmap, 'file', 1600000, /BYTE, FILENAME = '/dev/shm/data.bin'" \
  "print, 'after file', (file_info('/dev/shm/data.bin')).size" \
  "shmmap, 'small', 1000, /BYTE, FILENAME = '/dev/shm/data.bin'" "x = shmvar('small')" "x[*] = 3b" \
  "print, 'small file', total(x)" "print, 'done'")
expect "a segment /dev/shm cannot hold" "$refused""1600000 $reserved" "$out"
expect "the message and the system's code" "state KWO_M_SHM_CNTCREATE 28" "$out"
expect "no segment and no object are left" "Shared Memory Segment not found: BIG .*after big 0" "$out"
expect "the view at an offset is reserved" "$refused""1600004 $reserved.*after offset" "$out"
expect "an existing object with holes" "$refused""1600000 $reserved.*after sparse" "$out"
expect "a segment that fits, at an offset" "fits 312487500" "$out"
expect "a file mapping that would grow past the room" \
  "${refused}No space left on device .*after file 0" "$out"
expect "a file mapping that fits" "small file 3000\.00" "$out"
expect "the session goes on to its end" "done" "$out"

# More than the memory can give, in a /dev/shm that would take it: refused
# before any page is made, with no object left.
out=$(small_shm_mount='mount -t tmpfs -o size=100t tmpfs /dev/shm' small_shm "shmmap, 'huge', 2ll^45, /BYTE" \
  "print, 'state ', !error_state.name, !error_state.sys_code[0]" "print, 'left', file_test('/dev/shm/huge')" \
  "shmmap, 'fits', 1000, /BYTE" "v = shmvar('fits')" "v[*] = 2b" "print, 'fits', total(v)")
expect "a segment the memory cannot hold" \
  "${refused}35184372088832 bytes of shared memory \\(/dev/shm\\) could not be reserved: Cannot allocate memory" "$out"
expect "the message and the memory code" "state KWO_M_SHM_CNTCREATE 12 " "$out"
expect "no object is left" "left 0 " "$out"
expect "the session goes on after it" "fits 2000\\.00" "$out"
finish

#!/usr/bin/env bash
# Segments larger than /dev/shm can hold (a 256 KB tmpfs in a mount
# namespace of the test's own): GMEM_MAP and the transfers of a
# KWO_KWOBRIDGE worker are refused with a clear error instead of the process
# that first writes a page dying of SIGBUS; the session, the worker and
# smaller segments go on.
. "$(dirname "$0")/../lib/testlib.sh"
if ! small_shm_ready; then
  echo "note: no unprivileged mount namespace here: the small /dev/shm checks are skipped"
  finish
fi
reserved='1600192 bytes of shared memory \(/dev/shm\) could not be reserved: No space left on device'

out=$(small_shm "gmem_map, 'bigseg', 1600000" "gmem_write, 'bigseg', bytarr(1600000)" "print, 'after map'" \
  "gmem_map, 'small', 100" "gmem_write, 'small', bindgen(100)" "print, 'small', total(gmem_read('small'))")
expect "GMEM_MAP of more than /dev/shm holds" \
  "KWO_GMEM Error: Failed to create/attach to global memory segment 'bigseg'.: Unable to create global memory.: $reserved" "$out"
expect "nothing is written to a segment that was refused" "Unknown global memory segment" "$out"
expect "the session goes on" "after map" "$out"
expect "a segment that fits" "small 4950" "$out"

# A segment another program made with holes is reserved before it is used.
out=$(pre="truncate -s 1600192 /dev/shm/SPARSE" small_shm "gmem_map, 'sparse', 1600000" \
  "gmem_write, 'sparse', bytarr(1600000)" "spawn, 'du -k /dev/shm/SPARSE | cut -f1', kb" "print, 'made', kb" \
  "print, 'after sparse'")
expect "an existing segment with holes" "segment 'sparse'.: Unable to create global memory.: $reserved" "$out"
expect "a refusal makes no page of it" "made 0 " "$out"
expect "the session goes on after it" "after sparse" "$out"

# More than the memory can give, in a /dev/shm that would take it: refused
# before any page is made, the name removed, the session goes on.
out=$(small_shm_mount='mount -t tmpfs -o size=100t tmpfs /dev/shm' small_shm "gmem_map, 'huge', 2ll^45" \
  "print, 'left', file_test('/dev/shm/HUGE')" "gmem_map, 'small', 100" "gmem_write, 'small', bindgen(100)" \
  "print, 'small', total(gmem_read('small'))")
expect "GMEM_MAP of more than the memory" "segment 'huge'.: Unable to create global memory.: \
35184372089024 bytes of shared memory \\(/dev/shm\\) could not be reserved: Cannot allocate memory" "$out"
expect "no segment is left" "left 0 " "$out"
expect "the session goes on after the memory refusal" "small 4950" "$out"

out=$(small_shm "o = obj_new('KWO_KWOBRIDGE')" "o->setvar, 'a', bytarr(1600000)" "print, 'after setvar'" \
  "o->execute, 'b = bytarr(1600000) + 1b'" "x = o->getvar('b')" "print, 'after getvar'" \
  "o->execute, 'n = long(total(b))'" "print, 'worker', o->getvar('n')" \
  "o->setvar, 's', findgen(10)" "print, 'small', total(o->getvar('s'))" "obj_destroy, o" "print, 'done'")
n_refused=$(grep -oE "KWO_KWOBRIDGE Error: Unable to create a transfer segment: [^%]*$reserved" <<<"$out" | wc -l)
same "$n_refused" "2" "SETVAR and GETVAR of 1.6 MB refused: $out"
expect "the host goes on after SETVAR" "after setvar" "$out"
expect "the worker keeps its variable" "worker 1600000" "$out"
expect "small transfers both ways" "small 45.0000" "$out"
expect "the session ends normally" "done" "$out"
finish

#!/usr/bin/env bash
# A session without a usable OSMesa (a library name that cannot be opened,
# and one that is no OSMesa): BUFFER, MESA and PRINTER are not registered,
# each with the start-up notice; destinations that need them are refused
# with the device message; VRML still writes; nothing crashes and the
# session goes on.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
for lib in libkwo_test_no_such_osmesa.so libm.so.6; do
  out=$(KWO_TEST_OSMESA_LIBRARY=$lib session \
    "v = OBJ_NEW('KWOgrView') & r = OBJ_NEW('KWOgrVRML', FILENAME='w.wrl') & r->Draw, v & print, 'vrml', file_test('w.wrl')" \
    "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[10, 10]) & print, 'buffer', obj_valid(b)" \
    "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[10, 10], RENDERER=1)" "print, 'window', obj_valid(w)" \
    "p = OBJ_NEW('KWOgrPrinter')" "print, 'printer', obj_valid(p)" \
    "c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[10, 10]) & print, 'clipboard', obj_valid(c)" \
    "print, 'still', 1 + 1" "exit")
  rc=$?
  # The refused statements leave the failure status; a signal would be 128 up.
  same "$rc" 1 "$lib: exit status"
  for dev in BUFFER MESA PRINTER; do
    same "$(grep -c "Error initializing graphics device $dev\.$" <<<"$out")" 1 "$lib: one notice for $dev"
  done
  reject "$lib: VRML registered" "Error initializing graphics device VRML" "$out"
  expect "$lib: VRML writes" "^vrml +1$" "$out"
  for what in buffer window printer clipboard; do expect "$lib: no $what" "^$what +0$" "$out"; done
  expect "$lib: the device named" "Graphics device not available: BUFFER\." "$out"
  expect "$lib: session goes on" "^still +2$" "$out"
  reject "$lib: no crash" "Segmentation|Abort|Internal error|core dumped" "$out"
done
finish

#!/usr/bin/env bash
# Damaged GRIB files (mutated copies of ecCodes' samples, made by
# fixtures/mutate_grib.py) once ended the process inside ecCodes: heap
# overruns from a declared length shorter than the message's header, a
# JPEG 2000 image larger than its declared values, an ecCodes assertion
# while decoding; and a Gaussian grid no walk of which would end (found by
# the GRIB fuzz target). Each gives the module's error and the session goes on;
# an intact message still reads. (The script makes any number of copies,
# for instance `mutate_grib.py DIR 0-5999`, for a longer run by hand.)
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cases=(760 1009 1097 1118 1472 1558 1975 4772)
/usr/bin/python3 "$here/fixtures/mutate_grib.py" "$work/m" "${cases[@]}" || { echo "FAIL: fixtures not made"; exit 1; }
# A Gaussian grid of 65503 parallels between a pole and the equator (octets
# 26-27 of the grid section of an edition 1 message): walking it would not end.
/usr/bin/python3 - "$work/m/mgauss.grib" <<'PY' || { echo "FAIL: fixture not made"; exit 1; }
import sys
b = bytearray(open('/usr/share/eccodes/samples/reduced_gg_pl_32_grib1.tmpl', 'rb').read())
gds = 8 + int.from_bytes(b[8:11], 'big')
b[gds + 25:gds + 27] = (65503).to_bytes(2, 'big')
open(sys.argv[1], 'wb').write(b)
PY
# What ecCodes loses when an assertion unwinds out of it (see the file).
export LSAN_OPTIONS="suppressions=$here/fixtures/eccodes_lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
stmts=()
for i in "${cases[@]}" gauss; do
  stmts+=("print, format = '(a)', 'M$i ' + kwo_test_norm_msg(kwo_test_error(\"u = grib_open('$work/m/m$i.grib') & h = grib_new_from_file(u) & if h ne !null then v = grib_get_values(h)\"))")
done
stmts+=("h = grib_new_from_samples('GRIB2') & print, 'INTACT', n_elements(grib_get_values(h)) & grib_release, h")
out=$(printf '%s\n' "${stmts[@]}" | KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
rc=$?
[ $rc -lt 128 ] || fail "the session ended with status $rc"
for i in 760 1009 1118 1472 1558 1975; do
  expect "m$i" "^M$i GRIB_NEW_FROM_FILE: GRIB Error: Damaged message: its declared length is shorter than its header\.$" "$out"
done
expect "m1097" "^M1097 GRIB_NEW_FROM_FILE: GRIB Error: Damaged message: its JPEG 2000 image holds more values than declared\.$" "$out"
expect "a Gaussian grid beyond walking" "^Mgauss GRIB_NEW_FROM_FILE: GRIB Error: Damaged message: its Gaussian grid has more than 16384 parallels between a pole and the equator\\.$" "$out"
expect "m4772" "^M4772 GRIB_GET_VALUES: ecCodes assertion failed: .bottom != 0. in " "$out"
expect "an intact message after them" "^INTACT +496$" "$out"
finish

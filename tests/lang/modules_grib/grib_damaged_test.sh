#!/usr/bin/env bash
# Damaged GRIB files (mutated copies of ecCodes' samples, made by
# fixtures/mutate_grib.py) once ended the process inside ecCodes: heap
# overruns from a declared length shorter than the message's header, a
# JPEG 2000 image larger than its declared values, an ecCodes assertion
# while counting the values of a reduced Gaussian grid with a row of no
# points (now refused with the grid check, before ecCodes counts); and a
# Gaussian grid no walk of which would end (found by the GRIB fuzz
# target). Messages declaring more values than their grid, their rows or
# their data section can hold (a constant field of about 1.9e9 values in a
# grid of 6114 points, a grid of 2.6e9 points in rows of far fewer) had
# GRIB_GET_VALUES allocate 15 to 20 GB: they are refused when read, before
# anything is allocated for their values. Each gives the module's error
# and the session goes on; an intact message still reads. (The script
# makes any number of copies, for instance `mutate_grib.py DIR 0-5999`,
# for a longer run by hand.)
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cases=(760 1009 1097 1118 1472 1558 1975 4772 1543 1915 1761)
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
# An edition 2 bitmap of 1360 bits for a grid said to have 1400 points
# (16 by 88): its values would be read on past the bitmap.
grib_set -s bitmapPresent=1 /usr/share/eccodes/samples/GRIB2.tmpl "$work/m/bitmap.grib" || fail "bitmap fixture not made"
/usr/bin/python3 - "$work/m/bitmap.grib" "$work/m/mbitmap.grib" <<'PY' || { echo "FAIL: fixture not made"; exit 1; }
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
pos = 16
while pos < len(b) - 4:
    n = int.from_bytes(b[pos:pos + 4], 'big')
    if b[pos + 4] == 3:  # numberOfDataPoints, Nj
        b[pos + 6:pos + 10] = (1400).to_bytes(4, 'big')
        b[pos + 34:pos + 38] = (88).to_bytes(4, 'big')
    pos += n
open(sys.argv[2], 'wb').write(b)
PY
# What ecCodes loses when an assertion unwinds out of it (see the file).
export LSAN_OPTIONS="suppressions=$here/fixtures/eccodes_lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
stmts=()
for i in "${cases[@]}" gauss bitmap; do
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
expect "m4772" "^M4772 GRIB_NEW_FROM_FILE: GRIB Error: Damaged message: a row of its Gaussian grid has fewer than two points\\.$" "$out"
expect "m1543" "^M1543 GRIB_NEW_FROM_FILE: GRIB Error: Damaged message: it declares more values than its grid has points\\.$" "$out"
expect "m1915" "^M1915 GRIB_NEW_FROM_FILE: GRIB Error: Damaged message: its grid has more points than its rows hold\\.$" "$out"
expect "m1761" "^M1761 GRIB_NEW_FROM_FILE: GRIB Error: Damaged message: its data section holds fewer values than it declares\\.$" "$out"
expect "a bitmap short of the grid" "^Mbitmap GRIB_NEW_FROM_FILE: GRIB Error: Damaged message: its bitmap has fewer bits than its grid has points\\.$" "$out"
expect "an intact message after them" "^INTACT +496$" "$out"
# An edition 1 message in the coding of messages beyond 8 MB, cut by the
# end of the file inside its sections, after an intact one: ecCodes would
# read on to the end of the file for it, find nothing and lose its buffer
# (about 32 KB) on every read, count or index. The module answers as
# ecCodes does (no further message, the counting error, the end-of-file
# status) without letting it read: 3000 counts leave the data segment
# about as it was (ecCodes' way would add about 96 MB to it).
/usr/bin/python3 - "$work/cut.grib" <<'PY' || { echo "FAIL: fixture not made"; exit 1; }
import sys
b = open('/usr/share/eccodes/samples/GRIB1.tmpl', 'rb').read()
c = bytearray(b)
c[4:7] = (0x800000 | 1000).to_bytes(3, 'big')
open(sys.argv[1], 'wb').write(b + bytes(c[:8 + 28 + 10]))
PY
cat >"$work/cut.pro" <<EOF
u = grib_open('$work/cut.grib')
h = grib_new_from_file(u)
print, 'FIRST', n_elements(grib_get_values(h))
print, 'SECOND ', isa(grib_new_from_file(u), /null) ? 'none' : 'a handle'
grib_close, u
print, 'COUNT ', kwo_test_norm_msg(kwo_test_error("n = grib_count('$work/cut.grib')"))
print, 'INDEX ', kwo_test_norm_msg(kwo_test_error("i = grib_index_new_from_file('$work/cut.grib', 'shortName')"))
before = kwo_test_status('VmData')
for i = 1, 3000 do r = kwo_test_error("n = grib_count('$work/cut.grib')")
print, 'GROWTH_MB', (kwo_test_status('VmData') - before) / 1024
end
EOF
# The address sanitizer's quarantine would hold every freed block: without
# it, memory that is given back is used again, as in a normal build.
out=$(printf '%s\n' ".run $work/cut.pro" | ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0" \
  KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 300 "$KWO" -quiet 2>&1)
rc=$?
[ $rc -lt 128 ] || fail "the session on the cut message ended with status $rc"
expect "the intact message before the cut one" "^FIRST +65160$" "$out"
expect "no message in the cut one" "^SECOND none$" "$out"
expect "counting past the cut message" "^COUNT GRIB Error: Error in counting records\.$" "$out"
expect "an index of the cut message" "^INDEX GRIB_INDEX_NEW_FROM_FILE: End of resource reached when reading message$" "$out"
growth=$(sed -n 's/^GROWTH_MB *//p' <<<"$out")
[[ $growth =~ ^-?[0-9]+$ ]] && [ "$growth" -lt 40 ] || fail "memory after 3000 counts of the cut message: ${growth:-none} MB more"$'\n'"$out"
# An index whose reading met an ecCodes assertion left its file open in
# ecCodes' pool of files, and every later index of a file of that name read
# the old file from where it stopped (here asserting again on the intact
# file put in its place; with other files, reading past the checks made on
# the new one). The messages are read by the module first: the pool is not
# involved in a failure (the message that asserted is now refused by the
# grid check).
cp "$work/m/m4772.grib" "$work/bad.grib"
cat /usr/share/eccodes/samples/GRIB2.tmpl /usr/share/eccodes/samples/GRIB2.tmpl >"$work/good.grib"
index="i = grib_index_new_from_file('$work/in.grib', ['shortName', 'numberOfValues'])"
out=$(printf '%s\n' \
  "spawn, 'cp $work/good.grib $work/in.grib' & $index & print, 'GOOD', grib_index_get_size(i, 'shortName') & grib_index_release, i" \
  "spawn, 'cp $work/bad.grib $work/in.grib' & print, format = '(a)', 'BAD ' + kwo_test_norm_msg(kwo_test_error(\"$index\"))" \
  "spawn, 'rm $work/in.grib && cp $work/good.grib $work/in.grib' & print, format = '(a)', 'AGAIN ' + kwo_test_norm_msg(kwo_test_error(\"$index & print, 'SIZE', grib_index_get_size(i, 'shortName')\"))" |
  KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
rc=$?
[ $rc -lt 128 ] || fail "the session of indexes ended with status $rc"
expect "an index of an intact file" "^GOOD +1$" "$out"
expect "an index of a damaged message" "^BAD GRIB_INDEX_NEW_FROM_FILE: GRIB Error: Damaged message: a row of its Gaussian grid has fewer than two points\\.$" "$out"
expect "an intact file under the same name after it" "^SIZE +1$" "$out"
expect "no error for it" "^AGAIN $" "$out"
finish

#!/usr/bin/env bash
# A grid, product or data template set to a number that ecCodes has no
# definition of once left the message half changed (the set failed, the
# number stayed, the other keys were read from bytes laid out for the old
# template), and a later set of the grid type or a walk of the grid ended
# the process (found by the GRIB edit fuzz target). Such numbers are now
# refused before ecCodes sees them, and the message stays as it was; a
# message read from a file with such a grid is refused with the reason.
# ecCodes loses a few objects reading such a file, hence a shell test with
# the ecCodes suppression for the sanitizer build.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/fixtures/eccodes_lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
/usr/bin/python3 - "$work" <<'PY' || { echo "FAIL: fixtures not made"; exit 1; }
import sys
# Grid template 64 in section 3 (octets 13-14) of an edition 2 message,
# representation type 2 in section 2 (octet 6) of an edition 1 message.
b = bytearray(open('/usr/share/eccodes/samples/GRIB2.tmpl', 'rb').read())
pos = 16
while pos < len(b) - 4:
    n = int.from_bytes(b[pos:pos + 4], 'big')
    if b[pos + 4] == 3:
        b[pos + 12:pos + 14] = (64).to_bytes(2, 'big')
    pos += n
open(sys.argv[1] + '/t64.grib', 'wb').write(b)
b = bytearray(open('/usr/share/eccodes/samples/GRIB1.tmpl', 'rb').read())
b[8 + int.from_bytes(b[8:11], 'big') + 5] = 2
open(sys.argv[1] + '/r2.grib', 'wb').write(b)
PY
why="GRIB Error: Damaged message: its grid is of a type that ecCodes has no definition of\\."
stmts=()
# sample, key, number
for c in "reduced_rotated_gg_pl_512_grib2 gridDefinitionTemplateNumber 180" "GRIB2 gridDefinitionTemplateNumber 64" \
  "GRIB2 productDefinitionTemplateNumber 999" "GRIB2 dataRepresentationTemplateNumber 999" \
  "gg_sfc_grib1 dataRepresentationType 2"; do
  set -- $c
  stmts+=("h = grib_new_from_samples('$1') & print, format = '(a)', 'SET $2 ' + kwo_test_norm_msg(kwo_test_error(\"grib_set, \" + strtrim(h, 2) + \"LL, '$2', $3\"))")
  stmts+=("grib_set, h, 'gridType', 'unstructured_grid' & print, '$1 ', grib_get(h, 'gridDefinitionTemplateNumber') & grib_release, h")
done
stmts+=("h = grib_new_from_samples('GRIB2') & grib_set, h, 'gridDefinitionTemplateNumber', 40 & print, 'KNOWN ', grib_get(h, 'gridType') & grib_release, h")
for f in t64 r2; do
  stmts+=("print, format = '(a)', 'READ $f ' + kwo_test_norm_msg(kwo_test_error(\"u = grib_open('$work/$f.grib') & h = grib_new_from_file(u)\"))")
done
out=$(printf '%s\n' "${stmts[@]}" | KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
rc=$?
[ $rc -lt 128 ] || fail "the session ended with status $rc"$'\n'"$out"
for k in gridDefinitionTemplateNumber productDefinitionTemplateNumber dataRepresentationTemplateNumber dataRepresentationType; do
  expect "a $k of no definition" "^SET $k GRIB Error: Invalid argument value$" "$out"
done
expect "the grid type set after the refusal" "^reduced_rotated_gg_pl_512_grib2 +101$" "$out"
expect "a known template" "^KNOWN regular_gg$" "$out"
expect "an edition 2 file" "^READ t64 GRIB_NEW_FROM_FILE: $why$" "$out"
expect "an edition 1 file" "^READ r2 GRIB_NEW_FROM_FILE: $why$" "$out"
finish

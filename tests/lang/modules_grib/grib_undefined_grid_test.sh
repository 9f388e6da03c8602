#!/usr/bin/env bash
# A grid type set to one that ecCodes has no definition of (the set fails,
# but the type number stays, and the other keys are read from bytes laid
# out for the old type) once ended the process in the next walk of the grid
# (found by the GRIB edit fuzz target): the walks are refused. The failing
# set loses a few ecCodes objects, hence a shell test with the ecCodes
# suppression for the sanitizer build.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/fixtures/eccodes_lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
why="GRIB Error: Inconsistent grid: its grid is of a type that ecCodes has no definition of\\."
stmts=(
  "h = grib_new_from_samples('reduced_gg_pl_400_grib2') & r = execute(\"grib_set, h, 'gridDefinitionTemplateNumber', 64\", 1, 1)"
  "print, format = '(a)', 'E2 ' + kwo_test_norm_msg(kwo_test_error('it = grib_iterator_new(' + strtrim(h, 2) + 'LL)'))"
  "g = grib_new_from_samples('gg_sfc_grib1') & r = execute(\"grib_set, g, 'dataRepresentationType', 2\", 1, 1)"
  "print, format = '(a)', 'E1 ' + kwo_test_norm_msg(kwo_test_error('grib_find_nearest, ' + strtrim(g, 2) + 'LL, 10, 20'))"
  "print, format = '(a)', 'V1 ' + kwo_test_norm_msg(kwo_test_error('v = grib_get_values(' + strtrim(g, 2) + 'LL)'))"
  "print, 'KEY', grib_get(g, 'editionNumber')"
)
out=$(printf '%s\n' "${stmts[@]}" | KWO_PATH="$here/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
rc=$?
[ $rc -lt 128 ] || fail "the session ended with status $rc"
expect "an edition 2 template of no definition" "^E2 GRIB_ITERATOR_NEW: $why$" "$out"
expect "an edition 1 representation of no definition" "^E1 GRIB_FIND_NEAREST: $why$" "$out"
expect "its values too" "^V1 GRIB_GET_VALUES: $why$" "$out"
expect "other keys stay readable" "^KEY +1$" "$out"
finish

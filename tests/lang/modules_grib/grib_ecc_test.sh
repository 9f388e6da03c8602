#!/usr/bin/env bash
# Every key value, data value, grid shape, iterator point and chosen element
# the GRIB routines answer for files made from Debian's ecCodes samples
# (both editions, regular and reduced grids, JPEG 2000 and CCSDS packing, a
# three-message file) equals what grib_get, grib_get_data and grib_ls say.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/fixtures/make_fixtures.sh" "$work/fx" || { echo "FAIL: fixtures not made"; exit 1; }
keys=edition,centre,shortName,paramId,level,typeOfLevel,dataDate,gridType,packingType,numberOfValues,Ni,Nj
keys+=,latitudeOfFirstGridPointInDegrees,longitudeOfLastGridPointInDegrees,bitsPerValue,referenceValue,max,min,average
klist="['${keys//,/\',\'}']"
files=(e1_reg e2_reg e1_red e2_red e2_jpeg e2_ccsds three)
stmts=("!quiet = 1")
for f in "${files[@]}"; do stmts+=("grib_report, '$work/fx/$f.grib', $klist, '$work/$f.txt'"); done
out=$(printf '%s\n' "${stmts[@]}" | KWO_PATH="$here/fixtures:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
same "$out" "" "session output"
for f in "${files[@]}"; do
  python3 "$here/fixtures/compare_report.py" "$work/$f.txt" "$work/fx/$f.grib" "$keys" || fail "$f differs from ecCodes' tools"
done
finish

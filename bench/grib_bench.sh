#!/usr/bin/env bash
# GRIB_GET_VALUES of a 3600 x 1801 field (edition 2, simple packing, 16 bits)
# beside ecCodes' own codes_get_double_array on the same message (the C++
# program bench/grib_get_values_ref.cpp, into one buffer reused and into a
# new buffer per call as GRIB_GET_VALUES returns a new array). Both decode the message 50 times
# in one process and report the mean decode time (wall seconds); the figure
# is the best of three such runs.
# Usage: bench/grib_bench.sh [path/to/kwo]
prefix=grib
. "$(dirname "$0")/lib.sh" "${1:-}"
reps=50

# The field: made by the module from ecCodes' GRIB2 sample.
"$kwo" -quiet -e "h = grib_new_from_samples('GRIB2') & grib_set, h, 'Ni', 3600 & grib_set, h, 'Nj', 1801 & grib_set, h, 'iDirectionIncrementInDegrees', 0.1d & grib_set, h, 'jDirectionIncrementInDegrees', 0.1d & grib_set, h, 'latitudeOfFirstGridPointInDegrees', 90d & grib_set, h, 'latitudeOfLastGridPointInDegrees', -90d & grib_set, h, 'longitudeOfFirstGridPointInDegrees', 0d & grib_set, h, 'longitudeOfLastGridPointInDegrees', 359.9d & x = dindgen(3600L * 1801) & grib_set_values, h, 250 + 10 * sin(x / 7) + x / 1d5 & grib_write_message, '$tmp/big.grib', h" >/dev/null 2>&1
[ -s "$tmp/big.grib" ] || { echo "field not made" >&2; exit 1; }

g++ -O2 -std=c++17 -I/usr/include/x86_64-linux-gnu "$here/grib_get_values_ref.cpp" -o "$tmp/ref" -leccodes

k=(); r=(); rf=()
for _ in $(seq $tries); do
  out=$("$kwo" -quiet -e "f = grib_open('$tmp/big.grib') & h = grib_new_from_file(f) & t0 = systime(1) & for i = 1, $reps do v = grib_get_values(h) & print, (systime(1) - t0) / $reps, n_elements(v), format = '(F12.6, I10)'" 2>&1 | tail -n 1)
  read -r t n <<<"$out"
  [ "$n" = 6483600 ] || { echo "unexpected kwo output: $out" >&2; exit 1; }
  k+=("$t")
  read -r t n _ <<<"$("$tmp/ref" "$tmp/big.grib" $reps)"
  r+=("$t")
  read -r t n _ <<<"$("$tmp/ref" "$tmp/big.grib" $reps fresh)"
  rf+=("$t")
done
a=$(min "${k[@]}"); b=$(min "${r[@]}"); c=$(min "${rf[@]}")
printf '%-44s %9s %9s %8s\n' "3600 x 1801 field (seconds)" kwo ecCodes "kwo/ecCodes"
printf '%-44s %9.4f %9.4f %8.2f\n' "  GRIB_GET_VALUES / ecCodes, one buffer" "$a" "$b" "$(calc "$a / $b")"
printf '%-44s %9.4f %9.4f %8.2f\n' "  GRIB_GET_VALUES / ecCodes, a new buffer" "$a" "$c" "$(calc "$a / $c")"

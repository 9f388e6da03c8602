#!/usr/bin/env bash
# WV_DWT against pywt (periodization mode): Haar, Daubechies 2 and 4 filters
# on vectors of 8, 64 and 4096 elements and [3, 64] and [64, 64] arrays,
# forward and inverse, N_LEVELS 0, 1, 2 and 99.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_cases.py" "$work/cases" || { echo "FAIL: pywt cases not made"; exit 1; }
out=$(cd "$here" && printf '%s\n' "!quiet = 1" "check_cases" | KWO_WV_CASES="$work/cases" KWO_PATH="$here/fixtures" \
  timeout 120 "$KWO" -quiet 2>&1)
same "$out" "CASES         120           0" "pywt cases"
finish

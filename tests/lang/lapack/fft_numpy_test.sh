#!/usr/bin/env bash
# MKL_FFT against numpy.fft in one to three dimensions: forward (scaled by
# 1/N), inverse, CENTER, every DIMENSION, COMPLEX and DCOMPLEX; the core's
# FFT through MKL_FFT.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -W ignore "$here/fixtures/make_fft.py" "$work/cases.pro" || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' "!quiet = 1" ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
reject "no case differs" "BAD|%" "$out"
expect "every case ran" "CASES +[0-9]+$" "$out"
finish

#!/usr/bin/env bash
# The special-function procedures of the numerical kit against
# scipy.special/scipy.stats on the same data: every MATHSTAT_135 row (and its
# second function) in FLOAT and DOUBLE, the complex Bessel sequences of
# MATHSTAT_104, and MATHSTAT_111, 149, 172, 213 and 263.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_special.py
run_cases '2[0-9][0-9]'
finish

#!/usr/bin/env bash
# Least squares under linear constraints and bounds (MATHSTAT_221) against
# scipy.optimize on the same problems; inconsistent constraints raise the
# fatal error.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_lsq.py
run_cases 15
out=$(session "s = 7L & x = dblarr(1) & r = dblarr(1) & MATHSTAT_221, 5L, s, 1L, 1L, 2L, [1d], [1d], [1d, 1], [0d, 2], [1d, 0], [-1d30], [1d30], 0d, 0d, [1L, 2L], r, 100L, x" | tr '\n' ' ' | tr -s ' ')
expect "inconsistent constraints" "IMSL_LINLSQ: Fatal error: MATH_INCONSISTENT_CONSTRAINTS" "$out"
finish

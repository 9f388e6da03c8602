#!/usr/bin/env bash
# The minimiser of the numerical kit against SciPy on the same problems:
# MATHSTAT_142 (functions written in the language, with and without their
# derivative, FLOAT and DOUBLE) against minimize_scalar(method='bounded').
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_minimize.py
run_cases '3[0-9]'
finish

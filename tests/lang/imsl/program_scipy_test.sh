#!/usr/bin/env bash
# The programming and least-squares procedures of the numerical kit against
# SciPy on the same problems: MATHSTAT_154 against linprog (HiGHS, with its
# marginals), 178 against the KKT system and SLSQP, 218 and 501 against
# SLSQP, 163 against least_squares (with and without bounds), FLOAT and
# DOUBLE.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_program.py
run_cases 26
finish

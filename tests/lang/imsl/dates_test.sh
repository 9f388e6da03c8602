#!/usr/bin/env bash
# Day numbers from 1 January 1900 (MATHSTAT_130) and back (131) against
# Python's datetime and a Julian-calendar formula before 15 October 1582.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_dates.py
run_cases 28
finish

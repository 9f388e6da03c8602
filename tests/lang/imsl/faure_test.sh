#!/usr/bin/env bash
# Faure sequences through MATHSTAT_313/314/315 against a direct Python Faure
# generator: default and given bases and skips, DOUBLE and FLOAT, and a
# sequence continued over several calls with its state in the caller's
# variables.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_faure.py
run_cases '2[0-9]'
finish

#!/usr/bin/env bash
# The zero finders of the numerical kit against SciPy and NumPy on the same
# problems: MATHSTAT_196 (functions written in the language) against
# brentq, 197 (polynomials, both methods, real and complex) against
# numpy.roots, 198 (systems, with and without a Jacobian) against
# scipy.optimize.root(method='hybr').
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
make_cases make_zeros.py
run_cases '2[0-9]'
finish

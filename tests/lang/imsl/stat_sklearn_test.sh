#!/usr/bin/env bash
# Cross-checks of the multivariate procedures against scikit-learn on data
# made with a fixed seed: k-means from the same start (MATHSTAT_153),
# principal components (175), maximum-likelihood factor analysis (137),
# the posterior probabilities of linear and quadratic discriminant analysis
# and the linear functions (281); see fixtures/make_sklearn.py.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/kitlib.sh"
needs sklearn python3-sklearn
make_cases make_sklearn.py
run_cases 25
finish

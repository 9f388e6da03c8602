#!/usr/bin/env bash
# Times the sparse LU factorisation (MATHSTAT_207) of the 2-D Laplacian
# beside scipy.sparse.linalg.splu on the same matrix and prints the ratio
# (the method is described in bench/lib.sh).
# Usage: bench/imsl_sparse_bench.sh [path/to/kwo [name ...]] (names: lu)
prefix=imsl_sparse
. "$(dirname "$0")/lib.sh"

mk='import scipy.sparse as ss, scipy.sparse.linalg as sl; m = 316; t = ss.diags([-1, 2, -1], [-1, 0, 1], (m, m)); a = (ss.kron(ss.eye(m), t) + ss.kron(t, ss.eye(m))).tocsc()'
both "Sparse LU, 2-D Laplacian 316^2" lu "$mk" 'f = sl.splu(a)'

#!/usr/bin/env bash
# Times k-means clustering (MATHSTAT_153) of 10^6 points in the plane into
# 10 clusters beside scipy.cluster.vq.kmeans2 with the same start and the
# same 30 iterations, and prints the ratio (the method is described in
# bench/lib.sh).
# Usage: bench/imsl_kmeans_bench.sh [path/to/kwo [name ...]] (names: lloyd)
prefix=imsl_kmeans
. "$(dirname "$0")/lib.sh"

mk='from scipy.cluster.vq import kmeans2; x = np.random.default_rng(153).random((1000000, 2)); s = x[:10].copy()'
both "k-means, 10^6 points, k = 10" lloyd "$mk" 'c, l = kmeans2(x, s, iter=30, minit="matrix")'

#!/usr/bin/env bash
# TRIANGULATE against scipy.spatial.Delaunay and ConvexHull (200 and 10^5
# random points), and valid triangulations of a regular grid, of points on a
# circle and of nearly collinear points.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle.sh"
"$PY" "$here/triangulate_oracle.py" gen "$work" || fail "oracle script"
run_pro "$work/tri_run.pro"
out=$("$PY" "$here/triangulate_oracle.py" check "$work" 2>&1) || fail "$out"
finish

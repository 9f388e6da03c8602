#!/usr/bin/env bash
# TRIANGULATE with SPHERE against scipy.spatial.ConvexHull of the unit
# vectors (2000 and 10^5 random points, a polar cap), and a valid
# triangulation of a regular longitude-latitude grid.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle.sh"
"$PY" "$here/sphere_oracle.py" gen "$work" || fail "oracle script"
run_pro "$work/sph_run.pro"
out=$("$PY" "$here/sphere_oracle.py" check "$work" 2>&1) || fail "$out"
finish

#!/usr/bin/env bash
# NEARESTCOLOR against a NumPy brute force (squared distance, argmin so that
# ties go to the lowest index) on random palettes with repeated entries, for
# vector queries and for single colours.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

/usr/bin/python3 - <<'PY' || fail "oracle"
import numpy as np
rng = np.random.default_rng(20157)
for case, n in enumerate([1, 7, 64, 256]):
    lut = rng.integers(0, 256, size=(3, n), dtype=np.uint8)
    if n > 4:
        lut[:, n // 2] = lut[:, 1]  # a repeated entry: the lower index must win
    q = rng.integers(0, 256, size=(3, 500), dtype=np.uint8)
    q[:, :n] = lut[:, :min(n, 500)]  # exact hits
    d = ((q.T[:, None, :].astype(np.int64) - lut.T[None, :, :].astype(np.int64)) ** 2).sum(axis=2)
    lut.tofile("lut%d.bin" % case)
    q.tofile("q%d.bin" % case)
    np.argmin(d, axis=1).astype(np.uint8).tofile("want%d.bin" % case)
    with open("n%d.txt" % case, "w") as f:
        f.write("%d\n" % n)
PY

stmts=()
for case in 0 1 2 3; do
  n=$(cat n$case.txt)
  stmts+=("lut = bytarr($n, 3) & q = bytarr(500, 3) & w = bytarr(500)"
    "openr, u, 'lut$case.bin', /get_lun & readu, u, lut & free_lun, u"
    "openr, u, 'q$case.bin', /get_lun & readu, u, q & free_lun, u"
    "openr, u, 'want$case.bin', /get_lun & readu, u, w & free_lun, u"
    "p = OBJ_NEW('KWOgrPalette', lut[*, 0], lut[*, 1], lut[*, 2])"
    "got = p->NearestColor(q[*, 0], q[*, 1], q[*, 2])"
    "one = 0 & for i = 0, 49 do if p->NearestColor(fix(q[i, 0]), fix(q[i, 1]), fix(q[i, 2])) ne w[i] then one++"
    "print, 'case $case ', size(got, /type), n_elements(got), total(got ne w), one"
    "obj_destroy, p")
done
out=$(session "${stmts[@]}")
reject "no error" "^% " "$out"
for case in 0 1 2 3; do
  expect "case $case: BYTE answers equal the brute force" "^case $case +1 +500 +0\\.0+ +0$" "$out"
done
finish

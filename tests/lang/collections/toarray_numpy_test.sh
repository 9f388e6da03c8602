#!/usr/bin/env bash
# LIST::TOARRAY of equal-shaped arrays, written with WRITEU, against NumPy:
# /TRANSPOSE gives the bytes of numpy.array(list), the default its transpose,
# DIMENSION=k numpy.concatenate along the matching axis.
. "$(dirname "$0")/../lib/testlib.sh"
py=/usr/bin/python3
"$py" -c 'import numpy' 2>/dev/null || { echo "SKIP: no NumPy"; exit 0; }

out=$(session \
  "cd, '$work'" \
  "a = findgen(3, 2) & b = findgen(3, 2) + 10 & c = findgen(3, 2) + 20 & l = list(a, b, c)" \
  "openw, u, 't.bin', /get_lun & writeu, u, l.toarray(/transpose) & free_lun, u" \
  "openw, u, 'd.bin', /get_lun & writeu, u, l.toarray() & free_lun, u" \
  "openw, u, 'c1.bin', /get_lun & writeu, u, l.toarray(dimension=1) & free_lun, u" \
  "openw, u, 'c2.bin', /get_lun & writeu, u, l.toarray(dimension=2) & free_lun, u" \
  "m = list(lindgen(4), lindgen(4) * 2)" \
  "openw, u, 'm.bin', /get_lun & writeu, u, m.toarray(/transpose) & free_lun, u" \
  "print, 'done'")
expect "session ran" '^done$' "$out"

check=$("$py" - "$work" <<'PY'
import sys, numpy as np
w = sys.argv[1]
# Arrays written in storage order with the first index fastest: a KWO array
# of dimensions [3, 2] is the NumPy array of shape (2, 3).
a = np.arange(6, dtype=np.float32).reshape(2, 3)
l = [a, a + 10, a + 20]
def same(name, arr):
    got = open(f"{w}/{name}", "rb").read()
    return got == np.ascontiguousarray(arr).astype(arr.dtype).tobytes()
r = []
r.append(same("t.bin", np.array(l)))
r.append(same("d.bin", np.array(l).transpose(1, 2, 0)))
r.append(same("c1.bin", np.concatenate(l, axis=1)))
r.append(same("c2.bin", np.concatenate(l, axis=0)))
m = [np.arange(4, dtype=np.int32), np.arange(4, dtype=np.int32) * 2]
r.append(same("m.bin", np.array(m)))
print(" ".join("ok" if x else "bad" for x in r))
PY
)
same "$check" "ok ok ok ok ok" "TOARRAY bytes against NumPy"
finish

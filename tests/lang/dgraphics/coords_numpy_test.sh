#!/usr/bin/env bash
# CONVERT_COORD on 3-D axes (a view stored by SURFACE /SAVE, linear and log
# axes) against the matrix products NumPy computes from !X.S, !Y.S, !Z.S and
# !P.T, in both precisions, from data and from normal coordinates.
. "$(dirname "$0")/../lib/testlib.sh"
stmts=("set_plot, 'z'" 'device, set_resolution = [320, 240]' 'seed = 7')
for c in "30 30 0" "45 -60 0" "70 200 1" "-20 135 2"; do
  set -- $c
  log=""
  [ "$3" = 1 ] && log=", /zlog"
  [ "$3" = 2 ] && log=", /xlog, /ylog"
  stmts+=("surface, findgen(6, 5) + 1, findgen(6) + 1, findgen(5) + 2, ax = $1, az = $2, /save, /nodata$log"
    "p = [randomu(seed, 1, 5) * 5 + 1, randomu(seed, 1, 5) * 4 + 2, randomu(seed, 1, 5) * 29 + 1]"
    "r = convert_coord(p, /data, /to_device, /t3d) & n = convert_coord(double(p) / 40, /normal, /to_device, /t3d)"
    "print, format = '(a, 200(1x, e24.16))', 'CASE', !x.type, !y.type, !z.type, !x.s, !y.s, !z.s, reform(!p.t, 16), p, r, n")
done
out=$(session "${stmts[@]}" exit)
reject "no error" "^%" "$out"
check=$(cat <<'PY'
import sys
import numpy as np
checked = 0
for line in sys.stdin:
    if not line.startswith("CASE"):
        continue
    v = np.array([float(t) for t in line.split()[1:]])
    types, s, t = v[0:3], v[3:9].reshape(3, 2), v[9:25].reshape(4, 4)
    p = v[25:40].reshape(5, 3)
    r = v[40:55].reshape(5, 3)
    n = v[55:70].reshape(5, 3)
    size = np.array([320.0, 240.0])
    def to_device(normal3):
        h = np.c_[normal3, np.ones(len(normal3))] @ t.T
        return np.c_[h[:, 0:2] / h[:, 3:4] * size, h[:, 2] / h[:, 3]]
    d = np.where(types == 1, np.log10(p), p)
    want = to_device(s[:, 0] + s[:, 1] * d)
    wantn = to_device(p / 40)
    ok = np.allclose(r, want, rtol=1e-5, atol=1e-3) and np.allclose(n, wantn, rtol=1e-9, atol=1e-9)
    print("OK" if ok else "BAD %s %s %s %s" % (r.tolist(), want.tolist(), n.tolist(), wantn.tolist()))
    checked += 1
print("CHECKED", checked)
PY
)
res=$(/usr/bin/python3 -c "$check" <<<"$out")
reject "conversions agree" "BAD" "$res"
expect "every case checked" "^CHECKED 4$" "$res"
finish

#!/usr/bin/env bash
# LSODE against scipy.integrate.odeint (LSODA) on the same problems, output
# times and tolerances: Robertson's stiff kinetics over 0..4e5 and the
# nonstiff Lotka-Volterra system, each integrated from output time to output
# time with LSODE.
. "$(dirname "$0")/../lib/testlib.sh"
mkdir -p "$work/lib"
cat >"$work/lib/lss_rober.pro" <<'EOF'
function lss_rober, t, y
  return, [-0.04d * y[0] + 1d4 * y[1] * y[2], 0.04d * y[0] - 1d4 * y[1] * y[2] - 3d7 * y[1]^2, 3d7 * y[1]^2]
end
EOF
cat >"$work/lib/lss_lotka.pro" <<'EOF'
function lss_lotka, t, y
  return, [1.5d * y[0] - y[0] * y[1], -3d * y[1] + y[0] * y[1]]
end
EOF
/usr/bin/python3 -W ignore - "$work/cases.pro" <<'EOF' || { echo "FAIL: cases not made"; exit 1; }
import sys
import numpy as np
from scipy.integrate import odeint

def rober(y, t):
    return [-0.04 * y[0] + 1e4 * y[1] * y[2], 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] ** 2, 3e7 * y[1] ** 2]

def lotka(y, t):
    return [1.5 * y[0] - y[0] * y[1], -3.0 * y[1] + y[0] * y[1]]

def arr(v):
    return "[" + ", ".join(("%.17e" % x).replace("e", "d") for x in np.ravel(v)) + "]"

cases = [
    ("lss_rober", [1.0, 0.0, 0.0], [0.0, 0.4, 4, 40, 400, 4e3, 4e4, 4e5], 1e-6, [1e-8, 1e-14, 1e-6], 1e-3),
    ("lss_lotka", [10.0, 5.0], list(np.linspace(0, 15, 31)), 1e-8, [1e-10, 1e-10], 1e-5),
]
with open(sys.argv[1], "w") as out:
    for name, y0, ts, rtol, atol, tol in cases:
        want = odeint(globals()[name[4:]], y0, ts, rtol=rtol, atol=atol)
        out.write("y = %s\n" % arr(y0))
        out.write("ts = %s\n" % arr(ts))
        out.write("want = reform(%s, %d, %d)\n" % (arr(want), len(y0), len(ts)))
        out.write("for i = 1, n_elements(ts) - 1 do begin\n")
        out.write("  y = lsode(y, ts[i - 1], ts[i] - ts[i - 1], '%s', st, rtol = %r, atol = %s)\n" % (name, rtol, arr(atol)))
        out.write("  w = want[*, i]\n")
        out.write("  if st ne 2 or max(abs(y - w) / (abs(w) > %s)) gt %r then print, 'BAD %s at ', ts[i], y, w\n"
                  % (arr(atol), tol, name))
        out.write("  ncases = n_elements(ncases) ? ncases + 1 : 1\n")
        out.write("endfor\n")
    out.write("print, 'CASES', ncases\n")
    out.write("end\n")
EOF
out=$(printf '%s\n' ".run $work/cases.pro" | KWO_PATH="$work/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
reject "no case differs" "BAD" "$out"
reject "no error" "^% " "$(grep -v '^% Compiled module\|^% Loaded DLM' <<<"$out")"
expect "every case ran" "CASES +37$" "$out"
finish

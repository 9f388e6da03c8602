#!/usr/bin/env bash
# MATHSTAT_191's data sets against what is published about them: the least
# squares fit of Hald's cement data (Draper and Smith), the certified
# regression of Longley's data (NIST StRD, whose table scales four columns),
# the mean and standard deviation of the airline series; FLOAT and DOUBLE,
# and the refusals (an unknown set, an output of the wrong size or type).
. "$(dirname "$0")/../lib/testlib.sh"
out=$(session '!quiet = 1' \
  "s = 7L & h = dblarr(5, 13) & MATHSTAT_191, 5L, s, 1L, h & print, s, h, format='(i0, /, (5(g0.17, :, \" \")))'" \
  "s = 7L & l = dblarr(7, 16) & MATHSTAT_191, 5L, s, 2L, l & print, l, format='((7(g0.17, :, \" \")))'" \
  "s = 7L & a = fltarr(144) & MATHSTAT_191, 4L, s, 3L, a & print, size(a, /type), s, a, format='(i0, /, i0, /, (12(g0.9, :, \" \")))'")
printf '%s\n' "$out" > "$work/sets.txt"
check=$(/usr/bin/python3 - "$work/sets.txt" <<'PY'
import sys
import numpy as np
lines = open(sys.argv[1]).read().split("\n")
s_hald = int(lines[0]); hald = np.array(" ".join(lines[1:14]).split(), float).reshape(13, 5)
longley = np.array(" ".join(lines[14:30]).split(), float).reshape(16, 7)
atype, s_air = int(lines[30]), int(lines[31]); air = np.array(" ".join(lines[32:44]).split(), float)
bad = []
X = np.c_[np.ones(13), hald[:, :4]]
b = np.linalg.lstsq(X, hald[:, 4], rcond=None)[0]
if s_hald != 0 or np.max(np.abs(b - [62.4054, 1.5511, 0.5102, 0.1019, -0.1441])) > 1e-4:
    bad.append("hald %s" % b)
scaled = longley * [1, 1000, 10, 10, 1000, 1, 1000]  # the NIST table's units
X = np.c_[np.ones(16), scaled[:, :6]]
b = np.linalg.lstsq(X, scaled[:, 6], rcond=None)[0]
cert = [-3482258.63459582, 15.0618722713733, -0.358191792925910e-01, -2.02022980381683, -1.03322686717359,
        -0.511041056535807e-01, 1829.15146461355]
if np.max(np.abs(b - cert) / np.abs(cert)) > 1e-7:
    bad.append("longley %s" % b)
if atype != 4 or s_air != 0 or len(air) != 144 or abs(air.mean() - 280.2986111) > 1e-6 \
        or abs(air.std(ddof=1) - 119.9663169) > 1e-6 or air[0] != 112 or air[-1] != 432:
    bad.append("airline %s %s" % (air.mean(), air.std(ddof=1)))
print("BAD " + "; ".join(bad) if bad else "SETS OK")
PY
)
expect "published values" "^SETS OK$" "$check"
out=$(session "s = 7L & x = dblarr(3)" \
  "MATHSTAT_191, 5L, s, 9L, x" "print, 'after', s" \
  "MATHSTAT_191, 5L, s, 3L, x" \
  "MATHSTAT_191, 5L, s, 1L, fltarr(65)" \
  "MATHSTAT_191, 5L, s, 1, dblarr(65)" "print, 'kept', s, x")
expect "unknown set" "IMSL_STATDATA: Terminal error: STAT_ILLEGAL_OPTION_VALUE" "$out"
expect "status 0" "^after +0$" "$out"
expect "short output" "argument 3 \(data\) must hold at least 144 elements" "$out"
expect "wrong type" "argument 3 \(data\) must be of type DOUBLE" "$out"
expect "wrong set type" "argument 2 \(data set\) must be a LONG scalar" "$out"
expect "nothing written" "^kept +0 +0.0+ +0.0+ +0.0+$" "$out"
finish

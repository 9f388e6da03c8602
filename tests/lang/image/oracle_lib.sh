# Shared by the image tests that check results against NumPy/SciPy: source
# after testlib.sh. Arrays travel as raw files written with WRITEU and read by
# numpy.fromfile; a language array [nx, ny] is the NumPy array (ny, nx).
PY=/usr/bin/python3
KWO=$(readlink -f "$KWO")
if ! "$PY" -c 'import numpy, scipy.ndimage' 2>/dev/null; then
  echo "FAIL: $PY with NumPy and SciPy is required (scripts/setup installs them)"
  exit 1
fi
data="$work/data"
mkdir -p "$data"
# The procedure SAVE_RAW, name, array writes array to $data/name.bin.
cat >"$work/save_raw.pro" <<PRO
pro save_raw, name, a
  openw, u, '$data/' + name + '.bin', /get_lun
  writeu, u, a
  free_lun, u
end
PRO
# run_pro FILE: runs a main program in $work with SAVE_RAW on the path; an
# error message, or a run that does not reach its end, fails the test.
run_pro() {
  local out
  out=$(cd "$work" && printf '.run %s\nprint, "RUN-COMPLETE"\nexit\n' "$1" |
    KWO_PATH="$work" timeout 300 "$KWO" -quiet 2>&1)
  grep -q '^RUN-COMPLETE' <<<"$out" || fail "run of $1 did not complete:"$'\n'"$out"
  if grep -q '^% ' <<<"$(grep -v -e '^% Compiled module' -e '^% Loaded DLM' <<<"$out")"; then fail "session errors:"$'\n'"$out"; fi
  [[ -n ${VERBOSE:-} ]] && echo "$out"
  return 0
}
# The Python side of every check: NumPy, scipy.ndimage as ndi, load() for the
# files written by SAVE_RAW and check(), which counts comparisons in n and
# prints a FAIL line when the error exceeds the tolerance: relative to
# floor + |want| by default, or absolute.
read -r -d '' PY_PRELUDE <<'PYEOF' || true
import os, numpy as np, scipy.ndimage as ndi
D = os.environ["DATA"]
n = 0
def load(name, dt, shape=None):
    a = np.fromfile(D + "/" + name + ".bin", dtype=dt)
    return a.reshape(shape[::-1]) if shape else a
def check(name, got, want, tol=0, floor=1.0, absolute=False):
    global n
    n += 1
    got = np.asarray(got, np.float64); want = np.asarray(want, np.float64)
    if got.shape != want.shape:
        print("FAIL", name, "shape", got.shape, "instead of", want.shape); return
    if got.size == 0: return
    d = np.abs(got - want)
    err = np.max(d if absolute else d / (floor + np.abs(want)))
    if not err <= tol: print("FAIL", name, "error", err)
def zero_border(x):   # the outer elements of every dimension set to 0
    y = np.zeros_like(x); inner = tuple(slice(1, -1) for _ in x.shape); y[inner] = x[inner]; return y
PYEOF
# run_py SCRIPT: runs the Python check (after the prelude above) with DATA
# set; its output lines starting with FAIL count as failures.
run_py() {
  local out
  out=$(DATA="$data" "$PY" -c "$PY_PRELUDE"$'\n'"$1" 2>&1) || fail "python check failed:"$'\n'"$out"
  while IFS= read -r line; do
    [[ $line == FAIL* ]] && fail "${line#FAIL }"
  done <<<"$out"
  [[ -n ${VERBOSE:-} ]] && echo "$out"
  return 0
}

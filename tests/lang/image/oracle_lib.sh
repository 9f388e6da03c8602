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
  if grep -q '^% ' <<<"$(grep -v '^% Compiled module' <<<"$out")"; then fail "session errors:"$'\n'"$out"; fi
  [[ -n ${VERBOSE:-} ]] && echo "$out"
  return 0
}
# run_py SCRIPT: runs the Python check with DATA set; its output lines
# starting with FAIL count as failures.
run_py() {
  local out
  out=$(DATA="$data" "$PY" -c "$1" 2>&1) || fail "python check failed:"$'\n'"$out"
  while IFS= read -r line; do
    [[ $line == FAIL* ]] && fail "${line#FAIL }"
  done <<<"$out"
  [[ -n ${VERBOSE:-} ]] && echo "$out"
  return 0
}

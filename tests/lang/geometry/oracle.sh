# Helpers of the geometry tests that use NumPy and SciPy (Debian's python3)
# as the oracle; source after testlib.sh.
#   run_pro FILE: runs the generated main program FILE with the assertion
#   library on the path; a failed assertion or an error message fails the test.
PY=/usr/bin/python3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run_pro() {
  local out
  out=$(cd "$(dirname "$1")" && printf '!quiet = 1\n.run %s\nkwo_test_summary\nexit\n' "$1" |
    KWO_PATH="$here/../lib:$(dirname "$1")" timeout 240 "$KWO" -quiet 2>&1)
  expect "$(basename "$1") summary" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
  reject "$(basename "$1") errors" '^(% [^C]|KWO-TEST-FAIL)' "$out"
}

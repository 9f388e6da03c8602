# Helpers shared by the numerical kit's shell tests; source it after
# testlib.sh:
#   . "$(dirname "$0")/kitlib.sh"
# It sets $here to this folder.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# flat STATEMENT...: the session's output on one line, blanks squeezed.
flat() { session "$@" | tr '\n' ' ' | tr -s ' '; }
# u FIRST LAST: ", uFIRST, ..., uLAST", the undefined variables that stand
# for arguments not given.
u() { local r=""; for k in $(seq "$1" "$2"); do r="$r, u$k"; done; echo "$r"; }

# needs MODULE PACKAGE: the test stops with a FAIL line naming the Debian
# package when the reference library MODULE cannot be imported.
needs() {
  /usr/bin/python3 -c "import $1" 2>/dev/null ||
    { echo "FAIL: the reference needs $2 (Debian package), which is not installed"; exit 1; }
}
# make_cases GENERATOR: writes the main program $work/cases.pro with
# fixtures/GENERATOR, or with the script on standard input when GENERATOR
# is "-" (it gets the fixtures folder as its second argument); the test
# stops when no program was made.
make_cases() {
  local gen=$1
  [ "$gen" = - ] || gen="$here/fixtures/$gen"
  /usr/bin/python3 -W ignore "$gen" "$work/cases.pro" "$here/fixtures" || { echo "FAIL: cases not made"; exit 1; }
}
# run_cases COUNT [STATEMENT...]: runs the statements, then $work/cases.pro,
# into $out; no value may differ (no BAD line, no error, no sanitizer
# report) and the program must count COUNT cases (a pattern).
run_cases() {
  local count=$1
  shift
  out=$(printf '%s\n' '!quiet = 1' "$@" ".run $work/cases.pro" | timeout 120 "$KWO" -quiet 2>&1)
  reject "no value differs" "BAD|% |Sanitizer" "$out"
  expect "every case ran" "CASES +$count\$" "$out"
}

# refused NAME STATEMENT REGEX: the statement is refused with a message
# matching REGEX and writes nothing. The test defines `attempt STATEMENT`,
# which runs the statement with its outputs set and prints them after it,
# and sets $kept to what that print shows when they are left alone.
refused() {
  local got
  got=$(attempt "$2")
  expect "$1" "$3" "$got"
  expect "$1: nothing written" "$kept" "$got"
}

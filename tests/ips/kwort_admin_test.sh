#!/bin/sh
# The runtime program: command lines against standard output, standard
# error and exit status. Usage: kwort_admin_test.sh <build bin directory>
set -u
BIN=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export HOME="$T"
cd "$T"
fail=0
# prog|args (one per line after the first, given as a shell word list)|stdout|stderr|status
run() {
  name=$1; shift
  want_out=$1; want_err=$2; want_st=$3; shift 3
  "$@" >"$T/out" 2>"$T/err"
  st=$?
  out=$(cat "$T/out"); err=$(cat "$T/err")
  if [ "$out" = "$want_out" ] && [ "$err" = "$want_err" ] && [ "$st" = "$want_st" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: out [$out] err [$err] status $st; want [$want_out] [$want_err] $want_st"
    fail=1
  fi
}
K=$BIN/kwort_admin
run "statement" "      42" "" 0 $K -quiet -e "print, 42"
run "statement with blanks and quotes" "a 'b' c" "" 0 $K -quiet -e "print, \"a 'b' c\""
run "exit status of the statement" "" "" 3 $K -quiet -e "exit, status=3"
run "kwort is the same program" "       7" "" 0 $BIN/kwort -quiet -e "print, 7"
run "-noruntimeicon taken by the core" "      42" "" 0 $K -quiet -noruntimeicon -e "print, 42"
run "-noruntimeicon takes no value" "" "kwort_admin: -noruntimeicon option does not accept the '=' syntax." 0 $K -noruntimeicon=1
run "unknown option" "" "kwort_admin: -xyz option not recognized." 0 $K -xyz
run "no save file" "" "kwort_admin: No runtime save file specified." 0 $K -quiet
run "two save files" "" "kwort_admin: Too many arguments specified." 0 $K a.sav b.sav
run "-rt and another file" "" "kwort_admin: Only one savefile can be specified." 0 $K -rt=a.sav b.sav
exit $fail

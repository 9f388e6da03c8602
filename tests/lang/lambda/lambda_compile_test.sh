#!/usr/bin/env bash
# A lambda whose statement does not compile: the compiler's report, an error
# of the statement, no number taken, and the session goes on.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"
out=$(printf "a = lambda('x: x')\nb = lambda('x: x +')\nprint, n_elements(b)\nprint, lambda('y: y')\nexit\n" |
  "$KWO" -quiet 2>&1)
want=$'function KWO$LAMBDAF2,x & compile_opt kwo2,hidden,nosave & return, x + & end\n'
want+=$'                                                                       ^\n'
want+=$'% Syntax error.\n% Syntax error.\n% Execution halted at: $MAIN$          \n'
want+=$'           0\nKWO$LAMBDAF2'
if [ "$out" != "$want" ]; then
  echo "FAIL: unexpected output:"
  echo "$out"
  exit 1
fi
echo PASS

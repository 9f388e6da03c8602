#!/usr/bin/env bash
# .RESET_SESSION forgets the lambda routines and restarts their numbering.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"
out=$(printf "a = lambda('x: x+1')\nb = lambda('x: x+2')\n.reset_session\nc = lambda('x: x+2')\nprint, c, call_function(c, 1)\nhelp, /lambda\nexit\n" |
  "$KWO" -quiet 2>&1)
want=$'KWO$LAMBDAF1           3\nLambda Routines:\n  Number of routines: 1\n  KWO$LAMBDAF1      x: x+2'
if [ "$out" != "$want" ]; then
  echo "FAIL: unexpected output:"
  echo "$out"
  exit 1
fi
echo PASS

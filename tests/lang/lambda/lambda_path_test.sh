#!/usr/bin/env bash
# MAP of a function whose file is on the path but not compiled yet: the file
# is compiled at the first call.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"
printf 'function lm_on_path, x, y\n  return, n_elements(y) ? x + y : x + 1\nend\n' >"$work/lm_on_path.pro"
out=$(printf "x = [1, 2]\nprint, x.Map('lm_on_path')\nprint, x.Reduce('LM_ON_PATH', VALUE = 5)\nexit\n" |
  KWO_PATH="$work" "$KWO" -quiet 2>&1)
want=$'% Compiled module: LM_ON_PATH.\n       2       3\n       8'
if [ "$out" != "$want" ]; then
  echo "FAIL: unexpected output:"
  echo "$out"
  exit 1
fi
echo PASS

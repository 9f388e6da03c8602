#!/usr/bin/env bash
# Bad connectivity lists given to COMPUTE_MESH_NORMALS: the walk stops at the
# first bad entry with its -819 reason printed, then the call fails with
# "unable to compute normals" (not printed) and the session goes on.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

# list|reason
cases=(
  "[3, 0, 1, 4]|invalid vertex reference"
  "[3, 0, 1, -1]|invalid vertex reference"
  "[3, 0, 1]|invalid final polygon"
  "[3, 0, 1, 2, 3, 0, 1]|invalid final polygon"
  "[-2, 0, 1]|bad vertex count"
  "[0, 0, 4, 0, 1, 2, 9]|invalid vertex reference"
)
for c in "${cases[@]}"; do
  IFS='|' read -r list reason <<<"$c"
  out=$(session "v = fltarr(3, 4)" \
    "r = execute('n = compute_mesh_normals(v, $list)') & print, 'code ', !error_state.code, ' ', !error_state.msg" \
    "print, 'after', r")
  flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
  expect "$list: reason printed" "invalid connectivity list detected \($reason\)" "$flat"
  expect "$list: the call fails with -819" "code +-819 .*\(unable to compute normals\)" "$flat"
  reject "$list: the final error is not printed" "^% .*unable to compute normals" "$out"
  n=$(grep -c '^% .*invalid connectivity list detected' <<<"$out")
  same "$n" "1" "$list: one printed message (the walk stops)"
  expect "$list: session goes on, the call failed" "^after +0$" "$out"
done
finish

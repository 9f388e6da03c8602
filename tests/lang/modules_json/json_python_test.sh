#!/usr/bin/env bash
# PARSE_JSON against Python's json module: fixed texts (scalars, integer
# edges, escapes, nesting, duplicate keys) and random nested documents must
# give the same values; texts Python refuses must be refused too.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
n=$(/usr/bin/python3 "$here/fixtures/make_cases.py" "$work/cases") || { echo "FAIL: cases not made"; exit 1; }
out=$(printf '%s\n' "!quiet = 1" "json_cases, '$work/cases', $n" |
  KWO_PATH="$here/fixtures:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
same "$out" "" "session output"
for ((i = 0; i < n; i++)); do
  base=$(printf '%s/cases/%03d' "$work" "$i")
  want=$(cat "$base.want")
  got=$(head -n 1 "$base.got" 2>/dev/null)
  if [ "$want" = REJECT ]; then
    [[ $got == "ERROR JSON parse error: "* ]] || fail "case $i ($(cat "$base.json")) accepted: $got"
  else
    same "$got" "$want" "case $i ($(head -c 60 "$base.json"))"
  fi
done
finish

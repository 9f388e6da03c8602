#!/usr/bin/env bash
# Runs lib/select_tables.pro: its assertions must pass and the only messages
# are the ones the cases print on purpose (UNITS out of range, the nested
# SELECT) beside the start-up notices of the devices not built in.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$here" && printf '!quiet = 1\n.run lib/select_tables.pro\nkwo_test_summary\nexit\n' |
  KWO_PATH="$here/../lib:$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
rc=$?
same "$rc" 0 "exit status"
expect "summary" "^KWO-TEST-SUMMARY +[1-9][0-9]* +0$" "$out"
reject "failed assertions" "KWO-TEST-FAIL" "$out"
expect "UNITS out of range printed" "^% KWOGRSRCDEST::SELECT: Illegal keyword value for UNITS\.$" "$out"
expect "nested SELECT refused" "KWOGRSRCDEST::SELECT cannot be called recursively\." "$out"
others=$(grep -a '^% ' <<<"$out" | grep -v -e ': Error initializing graphics device [A-Z]*\.$' \
  -e '^% Compiled module: ' -e 'Illegal keyword value for UNITS\.$' -e 'cannot be called recursively\.$')
same "$others" "" "no other messages"
finish

#!/usr/bin/env bash
# Runs lib/read_back.pro: its assertions must pass and the only messages are
# the start-up notices of the devices not built in.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$here" && printf '!quiet = 1\n.run lib/read_back.pro\nkwo_test_summary\nexit\n' |
  KWO_PATH="$here/../lib:$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
same "$?" 0 "exit status"
expect "summary" "^KWO-TEST-SUMMARY +[1-9][0-9]* +0$" "$out"
reject "failed assertions" "KWO-TEST-FAIL" "$out"
others=$(grep -a '^% ' <<<"$out" | grep -v -e 'Error initializing graphics device [A-Z]*\.$' -e '^% Compiled module: ' -e '^% Graphics device not available: NULL\.$')
same "$others" "" "no other messages"
finish

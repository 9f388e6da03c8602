#!/usr/bin/env bash
# Runs lib/buffer_class.pro: its assertions must pass, the BUFFER device is
# there (no start-up notice for it), and the only other messages are the
# start-up notices of the devices not built in.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$here" && printf '!quiet = 1\n.run lib/buffer_class.pro\nkwo_test_summary\nexit\n' |
  KWO_PATH="$here/../lib:$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
rc=$?
same "$rc" 0 "exit status"
expect "summary" "^KWO-TEST-SUMMARY +[1-9][0-9]* +0$" "$out"
reject "failed assertions" "KWO-TEST-FAIL" "$out"
reject "BUFFER starts" "Error initializing graphics device BUFFER" "$out"
others=$(grep -a '^% ' <<<"$out" | grep -v -e '^% KWOGRBUFFER::INIT: Error initializing graphics device [A-Z]*\.$' \
  -e '^% Compiled module: ')
same "$others" "" "no other messages"
finish

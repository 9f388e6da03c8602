#!/usr/bin/env bash
# Runs lib/dest_tables.pro (the property tables of the clipboard, PDF, VRML
# and tool-window destinations, the tool window with the tool library's
# stand-ins) with no display: its assertions pass and it prints nothing
# but the start-up notices of the devices not built in.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$here" && printf '!quiet = 1\n.run lib/dest_tables.pro\nkwo_test_summary\nexit\n' |
  env -u DISPLAY -u WAYLAND_DISPLAY KWO_PATH="$here/../lib:$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
rc=$?
same "$rc" 0 "exit status"
expect "summary" "^KWO-TEST-SUMMARY +[1-9][0-9]* +0$" "$out"
reject "failed assertions" "KWO-TEST-FAIL" "$out"
others=$(grep -a '^% ' <<<"$out" | grep -v -e '^% [A-Z:_]*: Error initializing graphics device [A-Z]*\.$' \
  -e '^% Compiled module: ')
same "$others" "" "no other messages"
finish

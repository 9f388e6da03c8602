#!/usr/bin/env bash
# Runs lib/dest_srcdest.pro: its assertions must pass, and the only messages
# it may print are the notices of the missing devices (one per destination
# made, counted by the program) and the refusal printed before a raised one.
. "$(dirname "$0")/../lib/testlib.sh"
# The printer destination meets stub CUPS clients, never a real printer.
. "$(dirname "$0")/../lib/lpstub.sh"
export STUB_DEST=office
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$here" && printf '!quiet = 1\n.run lib/dest_srcdest.pro\nkwo_test_summary\nexit\n' |
  KWO_PATH="$here/../lib:$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
rc=$?
same "$rc" 0 "exit status"
expect "summary" "^KWO-TEST-SUMMARY +[1-9][0-9]* +0$" "$out"
reject "failed assertions" "KWO-TEST-FAIL" "$out"
notices=$(sed -n '1,/^DEST-NOTICES/p' <<<"$out" | grep -c '^% Graphics device not available: NULL\.$')
want=$(grep -a '^DEST-NOTICES' <<<"$out" | awk '{print $2}')
same "$notices" "${want:-missing}" "one notice per destination"
# Besides those: the devices' start-up notes and the printed refusal.
others=$(grep -a '^% ' <<<"$out" | grep -v -e '^% Graphics device not available: NULL\.$' \
  -e '^% KWOGRSRCDEST::INIT: Error initializing graphics device [A-Z]*\.$' \
  -e '^% Compiled module: ' -e '^% KWOGRSRCDEST::SETPROPERTY: Illegal keyword value for QUALITY\.$')
same "$others" "" "no other messages"
finish

#!/usr/bin/env bash
# The stack guard of the main thread under other stack limits: recursion
# through native code (recursion_limit.pro) ends in the nesting error, never a
# crash, with a small limit (the guard's floor is near) and the usual one; the
# session goes on.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
export HOME=$work
for limit in 1024 8192; do
  out=$( (ulimit -s "$limit" && printf '!quiet = 1\n.run %s\nkwo_test_summary\nprint, "after"\nexit\n' \
    "$here/recursion_limit.pro" | KWO_PATH="$here/../lib:$here:<KWO_DEFAULT>" timeout 300 "$KWO" -quiet 2>&1); echo "status $?")
  expect "stack limit $limit: every case passes" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
  expect "stack limit $limit: the session goes on" '^after$' "$out"
  expect "stack limit $limit: normal exit" '^status 0$' "$out"
done
finish

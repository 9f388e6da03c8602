#!/usr/bin/env bash
# Runs fixtures/deep_unwind.pro: an error at every level of a recursion
# 20,000 deep, each taken by the EXECUTE or CATCH of the level above. The
# limit is a hang guard, far above the second or so the run takes; an
# unwinding that walked every frame for each error took over a minute.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/fixtures"
out=$(printf '!quiet = 1\n.run %s\nkwo_test_summary\nexit\n' "$here/fixtures/deep_unwind.pro" |
  KWO_PATH="$here/../lib:$here/fixtures:<KWO_DEFAULT>" timeout 60 "$KWO" -quiet 2>&1)
rc=$?
summary=$(grep -a '^KWO-TEST-SUMMARY' <<<"$out" | tail -n 1)
[ $rc -eq 0 ] || fail "exit status $rc"
[ -n "$summary" ] || fail "no summary"
[ "$(awk '{print $3}' <<<"$summary")" = 0 ] || fail "failed checks"
[ "$(awk '{print $2}' <<<"$summary")" = 11 ] || fail "not every check ran: $summary"
grep -a '^% ' <<<"$out" | grep -a -v -q '^% Compiled module: ' && fail "error messages"
[ $fails -eq 0 ] || echo "$out"
finish

#!/usr/bin/env bash
# Runs fixtures/java_objects.pro (Java objects, methods, fields, values,
# arrays, exceptions and errors) in an interpreter whose environment lets
# the virtual machine handle SIGSEGV itself, as HotSpot must (the sanitizer
# build would otherwise take its implicit null checks for crashes).
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:allow_user_segv_handler=1:detect_leaks=0
cd "$here/fixtures"
out=$(printf '!quiet = 1\n.run %s\nkwo_test_summary\nexit\n' "$here/fixtures/java_objects.pro" |
  KWO_PATH="$here/../lib:$here/fixtures:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
rc=$?
summary=$(grep -a '^KWO-TEST-SUMMARY' <<<"$out" | tail -n 1)
[ $rc -eq 0 ] || fail "exit status $rc"
[ -n "$summary" ] || fail "no summary"
[ "$(awk '{print $3}' <<<"$summary")" = 0 ] || fail "failed checks"
[ "$(awk '{print $2}' <<<"$summary")" -gt 50 ] 2>/dev/null || fail "too few checks: $summary"
grep -a '^% ' <<<"$out" | grep -a -v -q '^% Compiled module: ' && fail "error messages"
[ $fails -eq 0 ] || echo "$out"
finish

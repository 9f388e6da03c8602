#!/usr/bin/env bash
# return_forms.pro in the stored form alone: every return form gives what the
# pre-decoded form gives (the language test runs that one).
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$here" && printf '!quiet = 1\n.run return_forms.pro\nkwo_test_summary\nexit\n' |
  KWO_INTERP_STORED_FORM=1 KWO_PATH="$here/../lib:$here:<KWO_DEFAULT>" timeout $((60 * KWO_TEST_TIME_SCALE)) "$KWO" -quiet 2>&1)
expect "stored form: summary" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
reject "stored form: no error" '^% ' "$(grep -v '^% Compiled module' <<<"$out")"
reject "stored form: no failed check" 'KWO-TEST-FAIL' "$out"
finish

#!/usr/bin/env bash
# The table of store forms (store_forms.pro) and the stores into file
# variables (assoc_records.pro) in the stored form of the code alone, and the
# table's cases typed at the prompt one statement a line, in both forms:
# every check passes and every heap variable is freed.
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
here=$(cd "$(dirname "$0")" && pwd)
KWO=$(readlink -f "$KWO")
export KWO_PATH="$here/../lib:$here:<KWO_DEFAULT>" KWO_TEST_TMP="$work"
cd "$here"

# passes WHAT OUTPUT [ERRORS]: the summary shows checks and no failure; with
# ERRORS "none", no error message either (the prompt prints the refusals).
passes() {
  local summary
  summary=$(grep -a '^KWO-TEST-SUMMARY' <<<"$2" | tail -n 1)
  grep -Eq '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' <<<"$summary" ||
    fail "$1: ${summary:-no summary}"$'\n'"$(grep -a -A3 'KWO-TEST-FAIL' <<<"$2" | head -40)"
  if [ "${3:-}" = none ]; then
    reject "$1: no error" '^% (Execution|Internal|Syntax)' "$2"
  fi
  reject "$1: no internal error" 'Internal error' "$2"
}

run_file() { printf '!quiet = 1\n.run %s\nkwo_test_summary\nexit\n' "$1" | timeout 300 "$KWO" -quiet 2>&1; }
for f in store_forms.pro assoc_records.pro; do
  passes "$f in the stored form" "$(KWO_INTERP_STORED_FORM=1 run_file "$f")" none
done

prompt="$work/store_forms/prompt.txt"
[ -s "$prompt" ] || fail "the table wrote no prompt script"
passes "the cases at the prompt" "$(timeout 300 "$KWO" -quiet <"$prompt" 2>&1)"
passes "the cases at the prompt, stored form" "$(KWO_INTERP_STORED_FORM=1 timeout 300 "$KWO" -quiet <"$prompt" 2>&1)"
finish

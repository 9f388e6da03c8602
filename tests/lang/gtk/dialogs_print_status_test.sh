#!/usr/bin/env bash
# The "KWO Print" status window while DEVICE, PRINT_FILE sends a file to the
# printer through a stub lp that waits until the test lets it end: Cancel
# stops the job (the stub is ended, no error), a job that ends closes the
# window, a failing lp closes it with the error; without a display the job
# runs with no window.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/dialogs_lib.sh"
waiting_lp
doc=$work/a_document_with_a_long_name.txt
echo text >"$doc"

# Headless first: the job runs and nothing waits for a window.
touch "$work/release"
out=$(DISPLAY='' session "set_plot, 'win'" "device, print_file = '$doc'" "print, 'headless done'")
same "$out" 'headless done' "headless job"
same "$(grep -c '^end$' "$work/lp.log")" 1 "headless job ran to its end"
rm -f "$work/release" "$work/lp.log"

dlg_start
send "set_plot, 'win'" "device, print_file = '$doc' & print, 'job 1 over'"
dlg 'KWO Print'
grep -q "^start -d stubq -t $doc -- $doc\$" "$work/lp.log" || fail "lp not started as expected: $(cat "$work/lp.log")"
# Cancel has the focus.
keys "$wid" Return
line '^job 1 over$' >/dev/null
gone 'KWO Print'
reject "cancelled job did not end by itself" '^end$' "$(cat "$work/lp.log")"

send "device, print_file = '$doc' & print, 'job 2 over'"
dlg 'KWO Print'
touch "$work/release"
line '^job 2 over$' >/dev/null
gone 'KWO Print'
same "$(grep -c '^end$' "$work/lp.log")" 1 "finished job"

touch "$work/fail"
send "device, print_file = '$doc'" "print, 'job 3 over'"
line '^job 3 over$' >/dev/null
expect "the failure reported" 'lp: the stub refuses' "$(cat "$work/out")"
same "$(xdotool search --onlyvisible --name '^KWO Print$' 2>/dev/null | wc -l)" 0 "no status window after the failure"
finish

#!/usr/bin/env bash
# The printer dialogs on the screen, with a stub lp and no print server (GTK
# shows its file printer only): the printer set-up accepted sends the
# PRINTER device to the file GTK's file printer names, cancelled it leaves
# the device as it was; the print job takes 999 copies and refuses 1000 and
# a number that is not one with the warning titled "Print Dialog Error",
# staying open.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/dialogs_lib.sh"
mkdir -p "$work/cwd"
failing_cups
cd "$work/cwd" || exit 1
dlg_start
send "set_plot, 'printer'" "help, /device" "print, 'opened'"
line '^opened$' >/dev/null
expect "the stub destination" 'Printer : stubq' "$(cat "$work/out")"

# Print job: steps | answer.
n=0
while IFS='|' read -r steps want; do
  n=$((n + 1))
  send "r = dialog_printjob() & print, 'job $n <' + strtrim(r, 2) + '>'"
  dlg 'New Print Job'
  job=$wid
  for step in $steps; do
    case $step in
      copies:*) keys "$job" ctrl+a BackSpace && typed "$job" "${step#copies:}" ;;
      warning) dlg 'Print Dialog Error'; keys "$wid" Return; gone 'Print Dialog Error' ;;
      *) keys "$job" "$step" ;;
    esac
  done
  same "$(line "^job $n <")" "job $n <$want>" "print job: $steps"
  gone 'New Print Job'
done <<'CASES'
copies:999 Return|1
copies:1000 Return warning copies:abc Return warning copies:7 Return|1
copies: Return warning Escape|0
copies:0 Return|0
CASES

# Printer set-up: cancelled, then accepted with the file printer.
send "r = dialog_printersetup() & print, 'setup 1 <' + strtrim(r, 2) + '>'"
dlg 'Print Setup'
keys "$wid" Escape
same "$(line '^setup 1 <')" 'setup 1 <0>' "set-up cancelled"
gone 'Print Setup'
send "help, /device" "print, 'kept'"
line '^kept$' >/dev/null
same "$(grep -c 'Printer : stubq' "$work/out")" 2 "cancel keeps the destination"

send "r = dialog_printersetup() & print, 'setup 2 <' + strtrim(r, 2) + '>'"
dlg 'Print Setup'
# The file printer's row, the only one, once GTK has listed it.
for _ in 1 2 3 4 5; do
  xdotool mousemove --window "$wid" 80 86 click 1
  keys "$wid" Return
  for _ in $(seq $((30 * KWO_TEST_TIME_SCALE))); do
    xdotool search --onlyvisible --name '^Print Setup$' >/dev/null 2>&1 || break 2
    sleep 0.1
  done
done
same "$(line '^setup 2 <')" 'setup 2 <1>' "set-up accepted"
gone 'Print Setup'
send "help, /device" "plots, [0, 1], [0, 1], /normal" "device, /close_document" "print, 'printed'"
line '^printed$' >/dev/null
expect "the file printer's file" "Filename : $work/cwd/kwo.pdf" "$(cat "$work/out")"
[ -s "$work/cwd/kwo.pdf" ] || fail "no PDF written"

# Printing to a file, the set-up shows the file printer chosen: Return
# accepts it again once GTK has listed it.
send "r = dialog_printersetup() & print, 'setup 3 <' + strtrim(r, 2) + '>'"
dlg 'Print Setup'
press_until Return 'Print Setup'
same "$(line '^setup 3 <')" 'setup 3 <1>' "file printer kept"
gone 'Print Setup'
reject "no message" '^% ' "$(cat "$work/out")"
finish

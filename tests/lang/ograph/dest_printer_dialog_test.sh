#!/usr/bin/env bash
# The printer-setup dialog given a printer destination answers cancelled (0)
# like the other printer dialogs; the only messages are the start-up notes
# of the devices still missing.
. "$(dirname "$0")/../lib/testlib.sh"
# The printer destination meets stub CUPS clients, never a real printer.
. "$(dirname "$0")/../lib/lpstub.sh"
export STUB_DEST=office
out=$(session "p = obj_new('KWOgrPrinter')" "print, 'answer', dialog_printersetup(p), size(dialog_printersetup(p), /type)" \
  "x = dialog_printjob([p])" "print, 'code', !error_state.code" \
  "obj_destroy, p" "print, 'gone', obj_valid(p)")
# An array of printers is refused like any array.
expect "array refused" "^% DIALOG_PRINTJOB: Expression must be a scalar in this context" "$out"
expect "refusal code" "^code +-[0-9]+$" "$out"
expect "cancelled, a LONG" "^answer +0 +3$" "$out"
expect "destroyed" "^gone +0$" "$out"
others=$(grep '^% ' <<<"$out" | grep -v -e '^% Graphics device not available: NULL\.$' \
  -e '^% KWOGR[A-Z]*::INIT: Error initializing graphics device [A-Z]*\.$' \
  -e '^% DIALOG_PRINTJOB: Expression must be a scalar' -e '^% Execution halted at')
same "$others" "" "no other messages"
finish

#!/usr/bin/env bash
# Variables made at the prompt in a stopped routine hold objects whose
# CLEANUP fails. Leaving the routine (RETALL, or .CONTINUE to its end)
# destroys each object once, the error is reported, and the routine's frame
# is gone whole: RETALL reaches the main level at once, and nothing of the
# frame is left for a later statement or the end of the session to meet.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/code_forms.sh"
cd "$work"
cat >cu_node__define.pro <<'PRO'
pro cu_node::cleanup
  print, 'cleanup'
  print, undefined_in_cleanup
end
pro cu_node__define
  void = {cu_node, x: 0}
end
PRO
cat >cu_stopper.pro <<'PRO'
function cu_stopper, ids
  return, ids + 1
end
PRO
cat >cu_stop.pro <<'PRO'
pro cu_stop
  a = 1
  stop
  print, 'resumed'
end
PRO
export KWO_PATH="$work:<KWO_DEFAULT>"
fault='corrupted descriptor|Internal error|underflow|^HELD +OBJREF|^GONE +OBJREF'
made=("held = obj_new('cu_node')" "gone = obj_new('cu_node')")

# name | statement that stops | how the routine is left | where the error halts
while IFS='|' read -r name stop leave halted; do
  out=$(session "$stop" "${made[@]}" "$leave" "print, 'level', scope_level()" "help" "retall" \
    "print, 'level', scope_level()")
  same "$(grep -c '^cleanup$' <<<"$out")" 2 "$name: each CLEANUP once"
  expect "$name: error reported" "^% PRINT: Variable is undefined: UNDEFINED_IN_CLEANUP\.$" "$out"
  expect "$name: halted" "^% Execution halted at: $halted" "$out"
  expect "$name: main level at the end" "^level +1$" "$out"
  reject "$name: no fault" "$fault" "$out"
done <<'CASES'
RETALL from a routine stopped by an error|x = cu_stopper(u)|retall|\$MAIN\$
.CONTINUE of a routine stopped by STOP|cu_stop|.continue|CU_STOP +5 
CASES

# The first RETALL already reaches the main level.
out=$(session "x = cu_stopper(u)" "${made[@]}" "retall" "print, 'level', scope_level()")
expect "first RETALL reaches the main level" "^level +1$" "$out"
reject "first RETALL: not halted in the routine again" "^% Execution halted at: CU_STOPPER .*" \
  "$(sed -n '/^cleanup$/,$p' <<<"$out")"
# and so in every form of the routine's code
three_forms "RETALL" cu_stopper.pro 2 "x = cu_stopper(u)" "${made[@]}" "retall" "print, 'level', scope_level()"
finish

#!/usr/bin/env bash
# A compile error that stops a routine's compilation (both _EXTRA and
# _REF_EXTRA, COMPILE_OPT CLASS::NAME, too many errors) stops its file: the
# routine is not kept, nothing after it in the file is compiled or runs, and
# the main program in place stays, whether the file is compiled by a call,
# .COMPILE, .RUN or RESOLVE_ROUTINE.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
export KWO_PATH="$work:<KWO_DEFAULT>"
printf "a = 5\nprint, 'main ok', a\nend\n" >cs_main.pro
printf "pro cs_extras, _extra=e, _ref_extra=r\n  print, 'LEAKED'\nend\n" >cs_extras.pro
printf "pro cs_opt\n  compile_opt a::b\n  print, 'LEAKED'\nend\n" >cs_opt.pro
{ echo "pro cs_many"; for i in $(seq 25); do echo "  x$i = (1 +"; done; echo "  print, 'LEAKED'"; echo "end"; } >cs_many.pro
while IFS='|' read -r name want; do
  out=$(session ".compile cs_main" "$name" ".go" ".run $name" ".compile $name" "resolve_routine, '$name'" ".go" "print, 'end'")
  expect "$name: the error" "$want" "$out"
  reject "$name: nothing of the file after the error runs" "LEAKED" "$out"
  [ "$(grep -c '^% Compiled module: .MAIN.\.$' <<<"$out")" -eq 1 ] || fail "$name: no main program compiled from it:"$'\n'"$out"
  [ "$(grep -c '^main ok' <<<"$out")" -eq 2 ] || fail "$name: main program kept:"$'\n'"$out"
  expect "$name: session goes on" "^end$" "$out"
done <<EOT
cs_extras|^% Routines cannot be declared with both _EXTRA and _REF_EXTRA\.$
cs_opt|^% Syntax error\.$
cs_many|^% Too many errors, compilation stopped\.$
EOT
finish

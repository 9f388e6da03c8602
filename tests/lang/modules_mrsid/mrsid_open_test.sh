#!/usr/bin/env bash
# KWOFFMRSID without a decoder: every file, existing or not, is reported as
# an invalid MrSID file and gives a null object; QUIET silences it; an empty
# name has its own message; a bad name is refused.
. "$(dirname "$0")/../lib/testlib.sh"
printf 'not an image' >"$work/a.sid"
out=$(session "o = obj_new('KWOFFMRSID', '$work/a.sid')" "print, obj_valid(o)" \
  "o = obj_new('KWOFFMRSID', '$work/missing.sid')" "print, obj_valid(o)" \
  "o = obj_new('KWOFFMRSID', '$work/a.sid', /quiet)" "o = obj_new('KWOFFMRSID', '', /quiet)" \
  "o = obj_new('KWOFFMRSID', '')" "print, obj_valid(o)" "o = obj_new('KWOFFMRSID', 5)" \
  "o = obj_new('KWOFFMRSID', ['a', 'b'])" "print, 'alive'")
want="% Loaded DLM: KWO_MRSID.
% KWOFFMRSID::INIT: Failed to open MrSID file. Invalid MrSID file.
   0
% KWOFFMRSID::INIT: Failed to open MrSID file. Invalid MrSID file.
   0
% KWOFFMRSID::INIT: Null string passed in filename parameter.
   0"
same "$(head -n 7 <<<"$out")" "$want" "messages and null objects"
expect "number name" "String expression required in this context" "$out"
expect "array name" "must be a scalar" "$out"
expect "session goes on" "^alive$" "$out"
finish

#!/usr/bin/env bash
# SETPROPERTY and INIT with several refused keywords: each earlier refusal is
# printed as information, the last one is raised, the valid keywords are
# applied and the refused fields keep their values; a refused INIT leaves no
# object behind, and the session goes on.
. "$(dirname "$0")/../lib/testlib.sh"

out=$(session "o = OBJ_NEW('KWOitComponent', IDENTIFIER='keep')" \
  "o->SetProperty, _PARENT=o, IDENTIFIER='a/b', NAME='applied', TOOL=7" \
  "o->GetProperty, NAME=n, IDENTIFIER=id, _PARENT=p, TOOL=t" \
  "print, 'fields ', n, ' ', id, ' ', obj_valid(p), obj_valid(t)" \
  "print, 'code ', !error_state.code")
# The refusals in the order the keywords are applied: _PARENT, IDENTIFIER, TOOL.
first=$(grep -n "cannot be the parent of itself" <<<"$out" | head -1 | cut -d: -f1)
second=$(grep -n "cannot contain" <<<"$out" | head -1 | cut -d: -f1)
third=$(grep -n "Object reference type required" <<<"$out" | head -1 | cut -d: -f1)
[ -n "$first" ] && [ -n "$second" ] && [ -n "$third" ] && [ "$first" -lt "$second" ] && [ "$second" -lt "$third" ] ||
  fail "three refusals in keyword order: $out"
# Only the last one halts the statement: one "Execution halted" after it.
same "$(grep -c 'Execution halted' <<<"$out")" 1 "one raised error"
halt=$(grep -n 'Execution halted' <<<"$out" | cut -d: -f1)
[ -n "$halt" ] && [ "$halt" -gt "$third" ] || fail "the raised one is the last: $out"
expect "the valid keyword is applied, refused fields unchanged" "^fields applied KEEP +0 +0$" "$out"
expect "the error state holds the raised message" "^code +-[0-9]+$" "$out"

out=$(session "v = obj_valid(count=n0)" \
  "x = OBJ_NEW('KWOgrContainer', IDENTIFIER='p/q', _PROXY=1, NAME='n', TOOL='t')" \
  "v = obj_valid(count=n1)" "print, 'objects', n0, n1, obj_valid(x)")
same "$(grep -c "cannot contain\|Object reference type required" <<<"$out")" 3 "INIT: three messages"
same "$(grep -c 'Execution halted' <<<"$out")" 1 "INIT: one raised"
expect "INIT: no object left" "^objects +0 +0 +0$" "$out"
finish

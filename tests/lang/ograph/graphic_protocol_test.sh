#!/usr/bin/env bash
# The common graphic steps collect refusals: in one SETPROPERTY or INIT each
# earlier refused keyword is printed as information, the last one raised,
# the valid keywords applied and the refused fields left as they were; a
# refused INIT leaves nothing behind and the session goes on.
. "$(dirname "$0")/../lib/testlib.sh"

out=$(session "g = OBJ_NEW('KWOgrGraphic', ALPHA_CHANNEL=0.5)" \
  "g->SetProperty, DEPTH_TEST_FUNCTION=12, COLOR=[9,8,7], ALPHA_CHANNEL=3, XCOORD_CONV=[1,0], NAME='applied'" \
  "g->GetProperty, DEPTH_TEST_FUNCTION=f, COLOR=c, ALPHA_CHANNEL=a, XCOORD_CONV=x, NAME=n" \
  "print, 'fields ', n, f, c, a, x, format='(a,a,i3,3i4,f6.2,2f6.1)'" \
  "print, 'code ', !error_state.code")
# Refusals in the order the keywords are applied: depth, alpha, conversion.
first=$(grep -n "value for DEPTH_TEST_FUNCTION" <<<"$out" | head -1 | cut -d: -f1)
second=$(grep -n "value for ALPHA_CHANNEL" <<<"$out" | head -1 | cut -d: -f1)
third=$(grep -n "value for XCOORD_CONV" <<<"$out" | head -1 | cut -d: -f1)
[ -n "$first" ] && [ -n "$second" ] && [ -n "$third" ] && [ "$first" -lt "$second" ] && [ "$second" -lt "$third" ] ||
  fail "three refusals in keyword order: $out"
same "$(grep -c 'Execution halted' <<<"$out")" 1 "one raised error"
halt=$(grep -n 'Execution halted' <<<"$out" | cut -d: -f1)
[ -n "$halt" ] && [ "$halt" -gt "$third" ] || fail "the raised one is the last: $out"
expect "valid keywords applied, refused ones unchanged" "^fields applied +0 +9 +8 +7 +0.50 +0.0 +1.0$" "$out"
expect "the error state holds the raised message" "^code +-107$" "$out"

out=$(session "x = OBJ_NEW('KWOgrGraphic', DEPTH_WRITE_DISABLE=4, COLOR=[1,2,3], SHADER=OBJ_NEW('KWOgrFilterChain'), NAME='n')" \
  "heap_gc" "v = obj_valid(count=no) & v = ptr_valid(count=np)" "print, 'left', no, np, obj_valid(x)")
same "$(grep -c "value for DEPTH_WRITE_DISABLE\|Cannot set KWOgrFilterChain" <<<"$out")" 2 "INIT: two messages"
same "$(grep -c 'Execution halted' <<<"$out")" 1 "INIT: one raised"
expect "INIT: nothing left" "^left +0 +0 +0$" "$out"
finish

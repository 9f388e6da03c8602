#!/usr/bin/env bash
# A method that only answers a tag of SELF (a getter) behaves under the
# debugger as any routine: a breakpoint on its statement stops there with
# the method on the traceback, and stepping enters it.
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT
export KWO_PATH="$work"
cd "$work"

cat >"$work/gd_obj__define.pro" <<'EOF2'
function gd_obj::getv
  return, self.v
end
function gd_obj::init
  self.v = 7L
  return, 1
end
pro gd_obj__define
  s = {gd_obj, v: 0L}
end
EOF2
cat >"$work/gd_loop.pro" <<'EOF2'
pro gd_loop
  o = obj_new('gd_obj')
  t = 0L
  for i = 1, 3 do t = t + o->getv()
  print, 'sum', t
end
EOF2
f="$work/gd_obj__define.pro"

# Warm calls first, so that the method is resolved and cached, then a
# breakpoint on the getter's statement stops each call.
out=$(session "gd_loop" "breakpoint, '$f', 2" "gd_loop" "help, /traceback" "print, 'in', self.v" \
  ".continue" ".continue" ".continue")
expect "warm calls run" "^sum +21$" "$out"
expect "stop in the getter" "% Breakpoint at: GD_OBJ::GETV +2 $f" "$out"
expect "the getter is on the traceback" "GD_OBJ::GETV" "$out"
expect "SELF visible at the stop" "^in +7$" "$out"
[ "$(grep -E -c 'Breakpoint at:' <<<"$out")" = 3 ] || fail "three stops expected:"$'\n'"$out"

# Stepping from the loop enters the getter.
out=$(session "gd_loop" "breakpoint, '$work/gd_loop.pro', 4" "gd_loop" ".step" ".step" "help, /traceback")
expect "step reaches the getter" "GD_OBJ::GETV" "$out"

finish

#!/usr/bin/env bash
# KWOgrLight refusals: each is raised with its message, the session goes
# on and the refused field keeps its value; in one SETPROPERTY the first refusals print
# as information, the last is raised and the valid keywords are applied; a
# refused INIT leaves no object.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

# Each case: a statement on a fresh light (TYPE 1, LIGHT_INDEX 2), the
# property read back, the code, the value kept, the message.
light="l = OBJ_NEW('KWOgrLight', TYPE=1, LIGHT_INDEX=2, ATTENUATION=[1,2,3], LOCATION=[4,5,6])"
cases=(
  "l->SetProperty, TYPE=4|TYPE|-107|1|Illegal keyword value for TYPE"
  "l->SetProperty, TYPE=-1|TYPE|-107|1|Illegal keyword value for TYPE"
  "l->SetProperty, LIGHT_INDEX=8|LIGHT_INDEX|-107|2|Illegal keyword value for LIGHT_INDEX"
  "l->SetProperty, LIGHT_INDEX=-2|LIGHT_INDEX|-107|2|Illegal keyword value for LIGHT_INDEX"
  "l->SetProperty, ATTENUATION=[1,2]|ATTENUATION|-103|1.00000,2.00000,3.00000|ATTENUATION must have 3 elements"
  "l->SetProperty, DIRECTION=fltarr(4)|DIRECTION|-103|0.00000,0.00000,-1.00000|DIRECTION must have 3 elements"
  "l->SetProperty, LOCATION=7|LOCATION|-103|4.0000000,5.0000000,6.0000000|LOCATION must have 3 elements"
  "l->SetProperty, LOCATION=[1,2]|XRANGE|-103|4.0000000,4.0000000|LOCATION must have 3 elements"
  "l->SetProperty, INTENSITY={a:1}|INTENSITY|-|1.00000|Struct expression not allowed"
)
stmts=()
for c in "${cases[@]}"; do
  IFS='|' read -r stmt prop code kept text <<<"$c"
  stmts+=("$light" "message, /reset & $stmt"
    "l->GetProperty, $prop=v & print, 'case ', !error_state.code, ' ', strjoin(strtrim(string(v), 2), ',') & obj_destroy, l")
done
out=$(session "${stmts[@]}")
for c in "${cases[@]}"; do
  IFS='|' read -r stmt prop code kept text <<<"$c"
  expect "$stmt: message" "$text" "$out"
  if [ "$code" == "-" ]; then
    expect "$stmt: kept $prop" "^case +-[0-9]+ $kept\$" "$out"
  else
    expect "$stmt: code and kept $prop" "^case +$code $kept\$" "$out"
  fi
done
n=$(grep -c '^case ' <<<"$out")
same "$n" "${#cases[@]}" "every refusal returns"

# Three refused keywords in one call, applied in the light's keyword order
# (ATTENUATION ... LIGHT_INDEX, TYPE): the first two print as information,
# the last is raised; the valid one among them is applied.
out=$(session "$light" "message, /reset & l->SetProperty, LIGHT_INDEX=9, FOCUS=5, TYPE=7, ATTENUATION=[1]" \
  "l->GetProperty, FOCUS=f, TYPE=t, LIGHT_INDEX=i, ATTENUATION=a & print, 'after ', !error_state.code, f, t, i, a[1]")
order=$(grep -E -o 'ATTENUATION must have|value for LIGHT_INDEX|value for TYPE|Execution halted' <<<"$out" | tr '\n' '|')
same "$order" "ATTENUATION must have|value for LIGHT_INDEX|value for TYPE|Execution halted|" "printed, printed, raised"
expect "valid keyword applied, refused ones kept" "^after +-107 +5\\.0+ +1 +2 +2\\.0+$" "$out"

# INIT refusals: the message, a null object, nothing left on the heap.
inits=(
  "OBJ_NEW('KWOgrLight', TYPE=4)|-107|Illegal keyword value for TYPE"
  "OBJ_NEW('KWOgrLight', LIGHT_INDEX=8)|-107|Illegal keyword value for LIGHT_INDEX"
  "OBJ_NEW('KWOgrLight', LOCATION=[1,2], COLOR=[1,2,3], NAME='x')|-103|LOCATION must have 3 elements"
  "OBJ_NEW('KWOgrLight', TYPE=2, ATTENUATION=fltarr(2), /REGISTER_PROPERTIES)|-103|ATTENUATION must have 3 elements"
  "OBJ_NEW('KWOgrLight', COLOR=[1,2], TYPE=1)|-|"
)
stmts=()
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("message, /reset & q = 0 & q = $stmt" "print, 'init ', !error_state.code, obj_valid(q)")
done
out=$(session "${stmts[@]}" "v = obj_valid(count=nleft) & print, 'objects left', nleft" \
  "v = ptr_valid(count=nptr) & print, 'pointers left', nptr")
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  [ -n "$text" ] && expect "$stmt: message" "$text" "$out"
  if [ "$code" == "-" ]; then
    expect "$stmt: null object" "^init +-[0-9]+ +0\$" "$out"
  else
    expect "$stmt: code, null object" "^init +$code +0\$" "$out"
  fi
done
expect "failed INITs leave no object" "^objects left +0$" "$out"
expect "failed INITs leave no pointer" "^pointers left +0$" "$out"
finish

#!/usr/bin/env bash
# The refusals of KWOgrText: each bad keyword value is raised with its code
# while the text keeps its old value; the valid keywords of the same call
# are applied; INIT is all or nothing.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/primitives/refusal_table.sh"
cd "$work"

refusal_table "p = OBJ_NEW('KWOgrText', ['a', 'b'], ALIGNMENT=0.25, RENDER_METHOD=1)" \
  "p->SetProperty, RECOMPUTE_DIMENSIONS=3|-107|RECOMPUTE_DIMENSIONS|0|Illegal keyword value for RECOMPUTE_DIMENSIONS" \
  "p->SetProperty, RENDER_METHOD=2|-107|RENDER_METHOD|1|Illegal keyword value for RENDER_METHOD" \
  "p->SetProperty, RENDER_METHOD=-1, ALIGNMENT=0.75|-107|ALIGNMENT|0.750000|Illegal keyword value for RENDER_METHOD" \
  "p->SetProperty, FONT=OBJ_NEW('KWOgrModel')|-559|FONT|0|Argument FONT should be of class type KWOgrFont" \
  "p->SetProperty, FONT=OBJ_NEW()|-769|FONT|0|Invalid object reference" \
  "p->SetProperty, LOCATIONS=[[0,0],[1,1],[2,2]]|-168|LOCATIONS| ?0\.0+( 0\.0+){5}|Number of LOCATIONS does not match number of STRINGS" \
  "p->SetProperty, LOCATIONS=[[0,0],[1,1],[2,2]], VERTICAL_ALIGNMENT=1|-168|VERTICAL_ALIGNMENT|1.00000|Number of LOCATIONS does not match number of STRINGS" \
  "p->SetProperty, LOCATIONS=fltarr(4,2)|-817|LOCATIONS| ?0\.0+( 0\.0+){5}|LOCATIONS must be a \(2 or 3, N\) dimensional array" \
  "p->SetProperty, LOCATIONS=fltarr(3,2,2)|-161|LOCATIONS| ?0\.0+( 0\.0+){5}|Only 1 or 2 dimensions allowed" \
  "p->SetProperty, STRINGS=[1,2]|-192|STRINGS|a b|String expression required" \
  "p->SetProperty, STRINGS=[['a','b'],['c','d']]|-820|STRINGS|a b|Only 1 dimensional arrays allowed" \
  "p->SetProperty, BASELINE=[1]|-170|BASELINE|1.00000 0.00000 0.00000|Array must have dimensions of 2 or 3" \
  "p->SetProperty, CHAR_DIMENSIONS=[1,2,3]|-170|CHAR_DIMENSIONS| ?0\.0+ 0\.0+|Array must have dimensions of 2"

# INIT refusals: the message, a null object, nothing left on the heap.
inits=(
  "OBJ_NEW('KWOgrText', 5)|-192|String expression required in this context"
  "OBJ_NEW('KWOgrText', [['a','b'],['c','d']])|-820|Only 1 dimensional arrays allowed"
  "OBJ_NEW('KWOgrText', 'a', RENDER_METHOD=4, FILL_COLOR=[1,2,3])|-107|Illegal keyword value for RENDER_METHOD"
  "OBJ_NEW('KWOgrText', ['a','b'], LOCATIONS=[0,0,0], UVALUE=lindgen(9))|-168|Number of LOCATIONS does not match"
)
stmts=()
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("message, /reset & q = $stmt")
  stmts+=("print, 'init ', !error_state.code, obj_valid(q)")
done
out=$(session "${stmts[@]}" "v = obj_valid(count=no) & v = ptr_valid(count=np) & print, 'left', no, np")
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  expect "$stmt: message" "$text" "$out"
  expect "$stmt: code, null object" "^init +$code +0\$" "$out"
done
expect "failed INITs leave nothing" "^left +0 +0$" "$out"
finish

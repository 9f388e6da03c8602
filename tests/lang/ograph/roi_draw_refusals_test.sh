#!/usr/bin/env bash
# KWOgrROI refusals: each bad keyword prints its message and code and the
# refused property keeps its value; two bad keywords print the first as
# information and raise the second; INIT refusals leave no object and
# nothing on the heap; DRAWSELF outside a draw draws nothing.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/primitives/refusal_table.sh"
cd "$work"

new="p = OBJ_NEW('KWOgrROI', [0, 1, 2], [0, 1, 0])"
# statement|code|property read back|kept value|message part
cases=(
  "p->SetProperty, ANTIALIAS=4|-107|ANTIALIAS|0|Illegal keyword value for ANTIALIAS"
  "p->SetProperty, STYLE=5|-107|STYLE|2|Illegal keyword value for STYLE"
  "p->SetProperty, STYLE=-2|-107|STYLE|2|Illegal keyword value for STYLE"
  "p->SetProperty, LINESTYLE=7|-109|LINESTYLE|0|Invalid value specified for keyword LINESTYLE: 7"
  "p->SetProperty, LINESTYLE=[1, 2, 3]|-102|LINESTYLE|0|LINESTYLE must have from 1 to 2 elements"
  "p->SetProperty, SYMBOL=OBJ_NEW('KWOgrModel')|-559|SYMBOL|0|Argument SYMBOL should be of class type KWOgrSymbol"
  "p->SetProperty, SYMBOL=5|-559|SYMBOL|0|Argument SYMBOL should be of class type KWOgrSymbol"
  "p->SetProperty, BLOCK_SIZE=0|-107|BLOCK_SIZE|100|Illegal keyword value for BLOCK_SIZE"
  "p->SetProperty, TYPE=1|-98|TYPE|2|Keyword TYPE not allowed in call to: KWOGRROI::SETPROPERTY"
  "p->SetProperty, DATA={a: 1}|-182|N_VERTS|3|Expression must be an array in this context"
  "p->SetProperty, ZCOORD_CONV=[1, 2, 3]|-107|ZCOORD_CONV|0.0000000 1.0000000|Illegal keyword value for ZCOORD_CONV"
  "p->SetProperty, ANTIALIAS=4, THICK=40|-107|THICK|10.0000|Illegal keyword value for ANTIALIAS"
)
refusal_table "$new" "${cases[@]}"

# Two refusals in one call: the first is information, the second raised.
out=$(session "$new" "p->SetProperty, ANTIALIAS=4, STYLE=5" "print, 'code ', !error_state.code, ' ', !error_state.msg")
expect "both said" "Illegal keyword value for ANTIALIAS.*Illegal keyword value for STYLE" "$(tr '\n' ' ' <<<"$out")"
expect "the second raised" "^code +-107 +.*STYLE" "$out"

# INIT refusals: message, no object, nothing left on the heap.
inits=(
  "OBJ_NEW('KWOgrROI', fltarr(4, 5))|-533|dims must be \\(2,n\\) or \\(3,n\\)"
  "OBJ_NEW('KWOgrROI', [0, 1, 2], [0, 1])|-180|same number of elements"
  "OBJ_NEW('KWOgrROI', [0, 1], [0, 1], STYLE=9, SYMBOL=s)|-107|Illegal keyword value for STYLE"
  "OBJ_NEW('KWOgrROI', [0, 1], [0, 1], SYMBOL=OBJ_NEW('KWOgrView'))|-559|should be of class type KWOgrSymbol"
  "OBJ_NEW('KWOgrROI', [0, 1], [0, 1], TYPE=4)|-107|Illegal keyword value for TYPE"
  "OBJ_NEW('KWOgrROI', [0, 1], [0, 1], LINESTYLE=9)|-109|Invalid value specified for keyword LINESTYLE: 9"
)
stmts=("s = OBJ_NEW('KWOgrSymbol')")
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("o = 0 & message, /reset" "o = $stmt" "print, 'init ', !error_state.code, ' ', obj_valid(o)")
done
stmts+=("obj_destroy, obj_valid() & help, /heap")
out=$(session "${stmts[@]}")
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  expect "$stmt: message" "$text" "$flat"
  expect "$stmt: code, no object" "^init +$code +0$" "$out"
done
expect "INIT failures leave nothing" "# Object : 0" "$out"
expect "INIT failures leave no pointer" "# Pointer: 0" "$out"

# DRAWSELF called with what is not a destination and a view draws nothing
# and raises nothing.
out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20, 20]) & p = OBJ_NEW('KWOgrROI', [0, 1], [0, 1])" \
  "p->DrawSelf, b, OBJ_NEW('KWOgrModel')" "p->DrawSelf, 5, 6" "p->DrawSelf, OBJ_NEW('KWOgrModel'), OBJ_NEW('KWOgrView')" \
  "b->GetProperty, IMAGE_DATA=img & print, 'untouched ', max(img)")
reject "DRAWSELF outside a draw: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "DRAWSELF outside a draw: nothing drawn" "^untouched +0$" "$out"
finish

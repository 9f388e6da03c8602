#!/usr/bin/env bash
# KWOgrPlot refusals: each bad keyword prints its message and code and the
# refused property keeps its value; INIT refusals leave no object and no
# heap behind; DRAWSELF outside a draw draws nothing.
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/refusal_table.sh"
cd "$work"

new="p = OBJ_NEW('KWOgrPlot', [0, 1, 2], [0, 1, 0], LINESTYLE=2, XRANGE=[0, 1])"
# statement|code|property read back|kept value|message part
cases=(
  "p->SetProperty, ANTIALIAS=4|-107|ANTIALIAS|0|Illegal keyword value for ANTIALIAS"
  "p->SetProperty, LINESTYLE=7|-109|LINESTYLE|2|Invalid value specified for keyword LINESTYLE: 7"
  "p->SetProperty, LINESTYLE=[1, 2, 3]|-102|LINESTYLE|2|LINESTYLE must have from 1 to 2 elements"
  "p->SetProperty, XRANGE=[1, 2, 3]|-164|XRANGE|0.0000000 1.0000000|Vector must have 2 elements: XRANGE"
  "p->SetProperty, YRANGE=[1, 2, 3]|-164|YRANGE|0.0000000 1.0000000|Vector must have 2 elements: YRANGE"
  "p->SetProperty, DATAX=[1, 2]|-458|DOUBLE|0|X and Y vectors not same size"
  "p->SetProperty, DATAX=5|-182|DOUBLE|0|Expression must be an array in this context: DATAX"
  "p->SetProperty, DATAY=5|-182|DOUBLE|0|Expression must be an array in this context: DATAY"
  "p->SetProperty, SHARE_DATA=OBJ_NEW('KWOgrPolyline', [0, 1], [0, 1])|-797|DOUBLE|0|Shared Data object is the incorrect class"
  "p->SetProperty, SHARE_DATA=OBJ_NEW()|-769|DOUBLE|0|Invalid object reference"
  "p->SetProperty, SYMBOL=OBJ_NEW('KWOgrModel')|-559|SYMBOL|0|Argument SYMBOL should be of class type KWOgrSymbol"
  "p->SetProperty, ANTIALIAS=9, THICK=40|-107|THICK|10.0000|Illegal keyword value for ANTIALIAS"
)
refusal_table "$new" "${cases[@]}"

# DATAX on a plot without data.
out=$(session "q = OBJ_NEW('KWOgrPlot')" "q->SetProperty, DATAX=[1, 2]" "print, 'code ', !error_state.code")
expect "DATAX without data" "DATAX not allowed with object containing no Y data" "$out"
expect "DATAX without data: code" "^code +-802$" "$out"

# Two refusals in one call: the first printed as information, the second
# raised.
out=$(session "$new" "p->SetProperty, ANTIALIAS=9, LINESTYLE=8" "print, 'code ', !error_state.code")
expect "first refusal printed" "Illegal keyword value for ANTIALIAS" "$out"
expect "second raised" "^code +-109$" "$out"

# DRAWSELF called with what is not a destination and a view draws nothing
# and raises nothing.
out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20, 20]) & p = OBJ_NEW('KWOgrPlot', [0, 1], [0, 1])" \
  "p->DrawSelf, b, OBJ_NEW('KWOgrModel')" "p->DrawSelf, 5, 6" "p->DrawSelf, OBJ_NEW('KWOgrModel'), OBJ_NEW('KWOgrView')" \
  "b->GetProperty, IMAGE_DATA=img & print, 'untouched ', max(img)")
reject "DRAWSELF outside a draw: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "DRAWSELF outside a draw: nothing drawn" "^untouched +0$" "$out"

# INIT refusals: message, no object, nothing left on the heap.
inits=(
  "OBJ_NEW('KWOgrPlot', 5)|-194|Scalar variable not allowed in this context"
  "OBJ_NEW('KWOgrPlot', [0, 1], 7)|-194|Scalar variable not allowed in this context"
  "OBJ_NEW('KWOgrPlot', [0, 1], [0, 1], SYMBOL=s, ANTIALIAS=5)|-107|Illegal keyword value for ANTIALIAS"
  "OBJ_NEW('KWOgrPlot', [0, 1], VERT_COLORS=[1, 2], LINESTYLE=9)|-109|Invalid value specified for keyword LINESTYLE: 9"
)
stmts=("s = OBJ_NEW('KWOgrSymbol', 2)")
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("o = 0 & message, /reset" "o = $stmt" "print, 'init ', !error_state.code, ' ', obj_valid(o)")
done
stmts+=("obj_destroy, s & help, /heap")
out=$(session "${stmts[@]}")
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  expect "$stmt: message" "$text" "$flat"
  expect "$stmt: code, no object" "^init +$code +0$" "$out"
done
expect "the second argument is named" "Scalar variable not allowed in this context: <INT *\( *7\)>" "$flat"
expect "INIT failures leave nothing" "# Object : 0" "$out"
expect "INIT failures leave no pointer" "# Pointer: 0" "$out"
finish

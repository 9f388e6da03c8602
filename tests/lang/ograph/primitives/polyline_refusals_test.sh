#!/usr/bin/env bash
# KWOgrPolyline refusals: each bad keyword prints its message and code, the
# refused property keeps its value; LABEL_POLYLINES pulled into range with a
# message per correction; a polygon shrinking the shared data repairs the
# polyline's POLYLINES before anything reads past the vertices.
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/refusal_table.sh"
cd "$work"

new="p = OBJ_NEW('KWOgrPolyline', [0, 1, 2, 3], [0, 1, 0, 1], POLYLINES=[2, 0, 1, 2, 2, 3], LABEL_OFFSETS=[0.5])"
# statement|code|property read back|kept value|message part
cases=(
  "p->SetProperty, ANTIALIAS=4|-107|ANTIALIAS|0|Illegal keyword value for ANTIALIAS"
  "p->SetProperty, SHADING=2|-107|SHADING|0|Illegal keyword value for SHADING"
  "p->SetProperty, LINESTYLE=7|-109|LINESTYLE|0|Invalid value specified for keyword LINESTYLE: 7"
  "p->SetProperty, LINESTYLE=-1|-109|LINESTYLE|0|Invalid value specified for keyword LINESTYLE: -1"
  "p->SetProperty, LINESTYLE=[1, 2, 3]|-102|LINESTYLE|0|LINESTYLE must have from 1 to 2 elements"
  "p->SetProperty, LABEL_OFFSETS=[0.2, 1.5]|-173|LABEL_OFFSETS|0.500000|Value of LABEL_OFFSETS\\[1\\] is out of allowed range"
  "p->SetProperty, LABEL_OBJECTS=5|-767|LABEL_OBJECTS|0|Object reference type required in this context: LABEL_OBJECTS"
  "t = OBJ_NEW('KWOgrText') & mm = OBJ_NEW('KWOgrModel') & mm->Add, t & p->SetProperty, LABEL_OBJECTS=t|-816|LABEL_OBJECTS|0|Objects can only have one parent at a time: LABEL_OBJECTS"
  "p->SetProperty, PART_HIDE={a: 1}|-182|PART_HIDE|-1|Expression must be an array in this context: PART_HIDE"
  "p->SetProperty, POLYLINES={a: 1}|-182|POLYLINES|2 0 1 2 2 3|Expression must be an array in this context: POLYLINES"
  "p->SetProperty, SHARE_DATA=OBJ_NEW('KWOgrPalette')|-797|DOUBLE|0|Shared Data object is the incorrect class"
  "p->SetProperty, SHARE_DATA=OBJ_NEW()|-769|DOUBLE|0|Invalid object reference"
  "p->SetProperty, SHADING=3, THICK=40|-107|THICK|10.0000|Illegal keyword value for SHADING"
)
refusal_table "$new" "${cases[@]}"

# LABEL_POLYLINES past the two polylines: each correction says so (the
# first as information, the last as the error); with no data it becomes 0.
out=$(session "$new" "p->SetProperty, LABEL_POLYLINES=[5, -2, 1]" \
  "p->GetProperty, LABEL_POLYLINES=lp & print, 'lp ', strjoin(strtrim(lp, 2), ' '), ' ', !error_state.code" \
  "q = OBJ_NEW('KWOgrPolyline')" "q->SetProperty, LABEL_POLYLINES=[5]" \
  "q->GetProperty, LABEL_POLYLINES=lp & print, 'empty ', strjoin(strtrim(lp, 2), ' ')")
expect "pulled into range" "^lp 1 0 1 +-173$" "$out"
n=$(grep -c 'Value of LABEL_POLYLINES\[' <<<"$out")
same "$n" "3" "one message per correction"
expect "no data: 0" "^empty 0$" "$out"

# A polygon sharing the data shrinks it: the polyline's POLYLINES names
# vertex 3, which is gone; it is repaired before the next draw reads it
# (the draw would otherwise read past the three vertices).
shrink="g = OBJ_NEW('KWOgrPolygon', [0, 2, 2, 0], [0, 0, 3, 3]) & l = OBJ_NEW('KWOgrPolyline', SHARE_DATA=g, POLYLINES=[2, 0, 1, 2, 2, 3]) & g->SetProperty, DATA=[[0, 0], [5, 0], [5, 6]]"
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20, 20]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 10, 10]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, l"
for how in get draw; do
  # The repair is made by the step itself, before anything reads the list.
  if [ $how = get ]; then step="l->GetProperty, XRANGE=xr"; who=GETPROPERTY; else step="$scene & b->Draw, v"; who=DRAWSELF; fi
  out=$(session "$shrink" "$step" \
    "l->GetProperty, POLYLINES=c, XRANGE=xr & print, 'conn ', strjoin(strtrim(c, 2), ' '), ' ', xr[1]")
  expect "$how: repaired" "^conn 2 0 1 0 0 0 +5.0+$" "$out"
  expect "$how: said" "KWOGRPOLYLINE::$who: Error, invalid connectivity list detected \(invalid vertex reference\)" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
  reject "$how: nothing else" "^% " "$(grep -v 'Error initializing graphics device\|invalid connectivity list\|(invalid vertex' <<<"$out")"
done

# PART_COLORS or PART_HIDE without POLYLINES: nothing drawn, said at the draw.
for kw in PART_COLORS PART_HIDE; do
  out=$(session "l = OBJ_NEW('KWOgrPolyline', [0, 5], [1, 1], $kw=[1, 0])" \
    "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20, 20]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 10, 10]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, l & b->Draw, v & print, 'drawn'")
  expect "$kw without POLYLINES" "$kw property cannot be set without POLYLINES being set" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
  expect "$kw: the draw goes on" "^drawn$" "$out"
done

# DRAWSELF called with what is not a destination and a view draws nothing
# and raises nothing.
out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20, 20]) & p = OBJ_NEW('KWOgrPolyline', [0, 1], [0, 1])" \
  "p->DrawSelf, b, OBJ_NEW('KWOgrModel')" "p->DrawSelf, 5, 6" "p->DrawSelf, OBJ_NEW('KWOgrModel'), OBJ_NEW('KWOgrView')" \
  "b->GetProperty, IMAGE_DATA=img & print, 'untouched ', max(img)")
reject "DRAWSELF outside a draw: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "DRAWSELF outside a draw: nothing drawn" "^untouched +0$" "$out"

# INIT refusals: message, no object, nothing left on the heap (label texts
# taken by a failed INIT are let go again).
inits=(
  "OBJ_NEW('KWOgrPolyline', fltarr(4, 5))|-533|dims must be \\(2,n\\) or \\(3,n\\)"
  "OBJ_NEW('KWOgrPolyline', [0, 1, 2], [0, 1])|-180|same number of elements"
  "OBJ_NEW('KWOgrPolyline', [0, 1], [0, 1], POLYLINES=[2, 0, 1], VERT_COLORS=[1, 2], SHADING=4)|-107|Illegal keyword value for SHADING"
  "OBJ_NEW('KWOgrPolyline', [0, 1], [0, 1], LABEL_OBJECTS=t, LINESTYLE=9)|-109|Invalid value specified for keyword LINESTYLE: 9"
)
stmts=("t = OBJ_NEW('KWOgrText')")
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("o = 0 & message, /reset" "o = $stmt" "print, 'init ', !error_state.code, ' ', obj_valid(o)")
done
stmts+=("o = OBJ_NEW('KWOgrPolyline', [0, 1], [0, 1], LABEL_OBJECTS=t) & print, 'free ', obj_valid(o)" "obj_destroy, [o, t] & help, /heap")
out=$(session "${stmts[@]}")
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  expect "$stmt: message" "$text" "$flat"
  expect "$stmt: code, no object" "^init +$code +0$" "$out"
done
expect "the text is free after a failed INIT" "^free +1$" "$out"
expect "INIT failures leave nothing" "# Object : 0" "$out"
expect "INIT failures leave no pointer" "# Pointer: 0" "$out"
finish

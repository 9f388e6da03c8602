#!/usr/bin/env bash
# KWOgrVolume refusals: each bad keyword prints its message and code, the
# refused property keeps its value, the other keywords of the call apply;
# two refusals print the first as information and raise the second; INIT
# refusals leave no object; EXTRACTSLICE and COMPUTEBOUNDS messages.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

. "$(dirname "$0")/../primitives/refusal_table.sh"
new="p = OBJ_NEW('KWOgrVolume', bytarr(6, 5, 4))"
refusal_table "$new" \
  "p->SetProperty, COMPOSITE_FUNCTION=-1|-73|COMPOSITE_FUNCTION|0|Value of COMPOSITE_FUNCTION is out of allowed range" \
  "p->SetProperty, COMPOSITE_FUNCTION=4|-73|COMPOSITE_FUNCTION|0|Value of COMPOSITE_FUNCTION is out of allowed range" \
  "p->SetProperty, VOLUME_SELECT=3|-73|VOLUME_SELECT|0|Value of VOLUME_SELECT is out of allowed range" \
  "p->SetProperty, RENDER_STEP=[0.5, 1, 1]|-850|RENDER_STEP|1.00000 1.00000 1.00000|RENDER_STEP values must be > 1.0" \
  "p->SetProperty, RENDER_STEP=[1, 1, 0.0001]|-850|RENDER_STEP|1.00000 1.00000 1.00000|RENDER_STEP values must be > 1.0" \
  "p->SetProperty, CUTTING_PLANES=findgen(28)|-847|CUTTING_PLANES|-1|The maximum number of CUTTING_PLANES is 6" \
  "p->SetProperty, CUTTING_PLANES=findgen(10)|-817|CUTTING_PLANES|-1|CUTTING_PLANES must be a \\(4, N\\) dimensional array" \
  "p->SetProperty, DATA0=bytarr(3, 3)|-162|VALID_DATA|1 0 0 0|Array must have 3 dimensions" \
  "p->SetProperty, DATA2=7|-182|VALID_DATA|1 0 0 0|Expression must be an array in this context" \
  "p->SetProperty, AMBIENT=[1, 2]|-810|AMBIENT|255.000 255.000 255.000|AMBIENT must have 3 elements" \
  "p->SetProperty, BOUNDS=[1, 2, 3]|-810|BOUNDS|0 0 0 5 4 3|BOUNDS must have 6 elements" \
  "p->SetProperty, DEPTH_CUE=1|-182|DEPTH_CUE|0.00000 0.00000|Expression must be an array in this context"
# The byte tables: each refusal leaves its table as it was.
tables=(
  "RGB_TABLE0=bytarr(256, 4)|RGB_TABLE must be a \\(256, 3\\) dimensional array"
  "RGB_TABLE1=bytarr(768)|Array must have 2 dimensions"
  "RGB_TABLE0=5|Expression must be an array in this context"
  "OPACITY_TABLE0=bytarr(255)|OPACITY_TABLE must have 256 elements"
  "OPACITY_TABLE1=3|Expression must be an array in this context"
)
for c in "${tables[@]}"; do
  IFS='|' read -r kw text <<<"$c"
  out=$(session "${new/p =/o =}" "o->SetProperty, $kw" \
    "o->GetProperty, RGB_TABLE0=c0, RGB_TABLE1=c1, OPACITY_TABLE0=o0, OPACITY_TABLE1=o1 & r = bindgen(256) & print, 'kept', array_equal(c0, [[r],[r],[r]]) and array_equal(c1, [[r],[r],[r]]) and array_equal(o0, r) and array_equal(o1, r)")
  expect "$kw: message" "$text" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
  expect "$kw: tables kept" "^kept +1$" "$out"
done
new="o = OBJ_NEW('KWOgrVolume', bytarr(6, 5, 4))"

# Two refusals in one call: the first printed as information, the second
# raised; a valid keyword between them is stored.
out=$(session "$new" "o->SetProperty, COMPOSITE_FUNCTION=9, AMBIENT=[1,2,3], VOLUME_SELECT=7" \
  "print, 'msg ', !error_state.msg" "o->GetProperty, AMBIENT=a & print, 'ambient', a")
expect "first printed" "^% KWOGRVOLUME::SETPROPERTY: Value of COMPOSITE_FUNCTION is out of allowed" "$out"
expect "second raised" "^msg .*Value of VOLUME_SELECT is out of allowed range" "$out"
same "$(grep -c '^% .*Value of COMPOSITE_FUNCTION' <<<"$out")" "1" "the first printed once"
same "$(grep -c '^% .*Value of VOLUME_SELECT' <<<"$out")" "1" "the second printed once"
expect "valid keyword stored" "^ambient +1.0+ +2.0+ +3.0+" "$out"

# INIT refusals: message, no object left.
inits=(
  "OBJ_NEW('KWOgrVolume', bytarr(5, 5))|-162|Array must have 3 dimensions"
  "OBJ_NEW('KWOgrVolume', 7)|-182|Expression must be an array in this context"
  "OBJ_NEW('KWOgrVolume', bytarr(2, 2, 2), COMPOSITE_FUNCTION=7)|-73|out of allowed range"
  "OBJ_NEW('KWOgrVolume', bytarr(2, 2, 2), RENDER_STEP=[1, 0, 1])|-850|RENDER_STEP values must be"
)
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  out=$(session "n0 = n_elements(obj_valid())" "message, /reset & x = $stmt" \
    "print, 'init ', !error_state.code, n_elements(obj_valid()) - n0, obj_valid(x)")
  expect "$stmt: message" "$text" "$out"
  expect "$stmt: code, no object" "^init +$code +0 +0" "$out"
done

# Methods that only report.
out=$(session "$new" "o->ExtractSlice, 1, 2, 3, 4" "print, 'after'")
expect "EXTRACTSLICE" "Slice Extraction is currently unimplemented" "$out"
expect "EXTRACTSLICE returns" "^after" "$out"
out=$(session "$new" "o->ComputeBounds, VOLUMES=[0, 1]" "o->GetProperty, BOUNDS=b & print, 'bounds', b")
expect "COMPUTEBOUNDS on a missing slot" "A selected volume contains no valid data" "$out"
expect "COMPUTEBOUNDS changes nothing" "^bounds +0 +0 +0 +5 +4 +3$" "$out"
out=$(session "$new" "o->ComputeBounds, VOLUMES=1" "o->GetProperty, BOUNDS=b & print, 'bounds', b")
expect "COMPUTEBOUNDS VOLUMES scalar" "COMPUTEBOUNDS: Expression must be an array in this context" "$out"
expect "COMPUTEBOUNDS default selection" "^bounds +4 +3 +2 +5 +4 +3$" "$out"
# Drawing without data, or without the slots the selection needs.
scene="m = OBJ_NEW('KWOgrModel') & v = OBJ_NEW('KWOgrView') & v->Add, m & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20,20])"
for c in "o = OBJ_NEW('KWOgrVolume')|Object contains no valid data" \
         "o = OBJ_NEW('KWOgrVolume', DATA1=bytarr(3,3,3))|DATA0 contains no valid data" \
         "o = OBJ_NEW('KWOgrVolume', bytarr(3,3,3), VOLUME_SELECT=1)|DATA1 contains no valid data" \
         "o = OBJ_NEW('KWOgrVolume', bytarr(3,3,3), bytarr(3,3,3), VOLUME_SELECT=2)|DATA2 contains no valid data"; do
  IFS='|' read -r mk text <<<"$c"
  out=$(session "$scene & $mk & m->Add, o" "b->Draw, v" "print, 'after'" | grep -v 'Error initializing graphics device')
  expect "$mk: draw message" "$text" "$out"
  expect "$mk: session goes on" "^after" "$out"
done
# A cast that cannot run (average intensity through a colour table, or of
# four volumes) is reported and the rest of the scene is drawn.
for mk in "o = OBJ_NEW('KWOgrVolume', bytarr(3,3,3)+9b, COMPOSITE_FUNCTION=3, RGB_TABLE0=[[bindgen(256)],[bindgen(256)],[bytarr(256)]])" \
          "o = OBJ_NEW('KWOgrVolume', bytarr(3,3,3), bytarr(3,3,3), bytarr(3,3,3), bytarr(3,3,3), COMPOSITE_FUNCTION=3, VOLUME_SELECT=2)"; do
  out=$(session "$scene & $mk & m->Add, o & m->Add, OBJ_NEW('KWOgrPolygon', [-1,1,1,-1]*0.5, [-1,-1,1,1]*0.5, COLOR=[255,0,0])" \
    "b->Draw, v & b->GetProperty, IMAGE_DATA=i & print, 'red', total(i[0,*,*] eq 255 and i[1,*,*] eq 0) gt 50" | grep -v 'Error initializing graphics device')
  expect "$mk: reported" "Internal error: volume rendering operation failed" "$out"
  expect "$mk: the rest drawn" "^red +1$" "$out"
done
finish

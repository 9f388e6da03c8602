#!/usr/bin/env bash
# The refusals of the palette and pattern classes print their message and go
# on: the statement returns, the code is the one given, and the refused field
# keeps its value. INIT refusals give a null object.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

# Each case: a statement run on a fresh 4-entry palette, then the read-back.
pal="p = OBJ_NEW('KWOgrPalette', [1,2,3,4], [1,2,3,4], [1,2,3,4])"
cases=(
  "p->SetProperty, GAMMA=0.05|-107|GAMMA|1.00000|Illegal keyword value for GAMMA"
  "p->SetProperty, GAMMA=11|-107|GAMMA|1.00000|Illegal keyword value for GAMMA"
  "p->SetProperty, BOTTOM_STRETCH=-1|-107|BOTTOM_STRETCH|0|Illegal keyword value for BOTTOM_STRETCH"
  "p->SetProperty, TOP_STRETCH=101|-107|TOP_STRETCH|100|Illegal keyword value for TOP_STRETCH"
  "p->SetProperty, RED_VALUES=[1,2,3], GREEN_VALUES=[1,2]|-803|N_COLORS|4|Red, Green, and Blue vector lengths must match"
  "p->SetProperty, BLUE_VALUES=[1,2], RED_VALUES=5|-803|N_COLORS|4|vector lengths must match"
  "p->SetProperty, BLUE_VALUES=0, GREEN_VALUES=[1,2]|-803|N_COLORS|4|vector lengths must match"
  "p->SetProperty, GAMMA=0.01, TOP_STRETCH=50|-107|TOP_STRETCH|50|Illegal keyword value for GAMMA"
)
stmts=()
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code prop kept text <<<"$c"
  stmts+=("$pal & message, /reset & $stmt & p->GetProperty, $prop=v & print, 'case ', !error_state.code, ' ', strtrim(string(v), 2) & obj_destroy, p")
done
out=$(session "${stmts[@]}")
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code prop kept text <<<"$c"
  expect "$stmt: message" "$text" "$out"
  expect "$stmt: code and kept $prop" "^case +$code $kept\$" "$out"
done
n=$(grep -c '^case ' <<<"$out")
same "$n" "${#cases[@]}" "every refusal returns"

# The red plane after a failed length check is the one before.
out=$(session "$pal" "p->SetProperty, RED_VALUES=[9,9,9], GREEN_VALUES=[1,2]" \
  "p->GetProperty, RED_VALUES=r & print, 'red ', strjoin(strtrim(fix(r), 2), ' ')")
expect "a length mismatch changes nothing" "^red 1 2 3 4$" "$out"

# INIT refusals: message, null object, code.
inits=(
  "OBJ_NEW('KWOgrPalette', [1,2])|-90|Incorrect number of arguments"
  "OBJ_NEW('KWOgrPalette', [1,2], [1,2])|-90|Incorrect number of arguments"
  "OBJ_NEW('KWOgrPalette', 1, [1,2], [1,2])|-182|must be an array"
  "OBJ_NEW('KWOgrPalette', [1,2], [1,2], [1,2,3])|-803|vector lengths must match"
  "OBJ_NEW('KWOgrPattern', 3)|-73|Value of Style is out of allowed range"
  "OBJ_NEW('KWOgrPattern', -1)|-73|Value of Style is out of allowed range"
)
stmts=()
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("message, /reset & q = $stmt & print, 'init ', !error_state.code, obj_valid(q)")
done
out=$(session "${stmts[@]}" "v = obj_valid(count=nleft) & print, 'objects left', nleft")
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  expect "$stmt: message" "$text" "$out"
  expect "$stmt: code, null object" "^init +$code +0\$" "$out"
done
expect "failed INITs leave no object" "^objects left +0$" "$out"

# Pattern keyword refusals: printed, the field kept, the others applied.
out=$(session "o = OBJ_NEW('KWOgrPattern', 1, SPACING=4)" \
  "message, /reset & o->SetProperty, STYLE=5, THICK=3 & o->GetProperty, STYLE=s, THICK=t & print, 'style ', !error_state.code, s, t" \
  "message, /reset & o->SetProperty, PATTERN=BYTARR(100), SPACING=7 & o->GetProperty, PATTERN=pt, SPACING=sp & print, 'mask ', !error_state.code, size(pt, /type), n_elements(pt), sp" \
  "message, /reset & o->SetProperty, PATTERN=5 & print, 'scalar ', !error_state.code" \
  "o2 = OBJ_NEW('KWOgrPattern', STYLE=9) & o2->GetProperty, STYLE=s2 & print, 'init style ', s2, obj_valid(o2)")
expect "STYLE refused" "Illegal keyword value for STYLE" "$out"
expect "STYLE kept, THICK applied" "^style +-107 +1 +3.00000$" "$out"
expect "mask message" "PATTERN must have 128 byte elements" "$out"
expect "mask kept, SPACING applied" "^mask +-810 +1 +128 +7.00000$" "$out"
expect "scalar mask" "must be an array in this context" "$out"
expect "scalar mask code" "^scalar +-182$" "$out"
expect "INIT with a refused STYLE keyword still makes the object" "^init style +0 +1$" "$out"

# The style argument must be a scalar: a long jump, no object.
out=$(session "q = OBJ_NEW('KWOgrPattern', [1, 2])" "v = obj_valid(count=nleft) & print, 'after ', obj_valid(q), nleft")
expect "array style" "must be a scalar" "$out"
expect "array style: nothing left" "^after +0 +0$" "$out"
finish

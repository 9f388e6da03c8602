#!/usr/bin/env bash
# KWOgrImage refusals: each bad keyword prints its message and code, the
# refused property keeps its value, the keywords around it still apply;
# several refusals print all but the last as information and raise the
# last (none is lost); INIT refusals leave no object behind; drawing skips
# what cannot be drawn with a message and draws the rest of the scene.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

new="o = OBJ_NEW('KWOgrImage', bytarr(3, 4, 2))"
# statement|code|property read back|kept value|message part
cases=(
  "o->SetProperty, INTERLEAVE=5, CHANNEL=7|-107|CHANNEL|7|Illegal keyword value for INTERLEAVE"
  "o->SetProperty, INTERLEAVE=5|-107|INTERLEAVE|0|Illegal keyword value for INTERLEAVE"
  "o->SetProperty, INTERPOLATE=2|-107|INTERPOLATE|0|Illegal keyword value for INTERPOLATE"
  "o->SetProperty, INTERNAL_DATA_TYPE=4|-107|INTERNAL_DATA_TYPE|0|Illegal keyword value for INTERNAL_DATA_TYPE"
  "o->SetProperty, TILE_LEVEL_MODE=2|-107|TILE_LEVEL_MODE|0|Illegal keyword value for TILE_LEVEL_MODE"
  "o->SetProperty, TILE_CURRENT_LEVEL=-1|-107|TILE_CURRENT_LEVEL|0|Illegal keyword value for TILE_CURRENT_LEVEL"
  "o->SetProperty, TRANSFORM_MODE=2|-107|TRANSFORM_MODE|0|Illegal keyword value for TRANSFORM_MODE"
  "o->SetProperty, RENDER_METHOD=3|-107|RENDER_METHOD|0|Illegal keyword value for RENDER_METHOD"
  "o->SetProperty, TILE_BORDER_SIZE=-1|-107|TILE_BORDER_SIZE|0|Illegal keyword value for TILE_BORDER_SIZE"
  "o->SetProperty, TILE_DIMENSIONS=[256, 512], TILE_BORDER_SIZE=86|-838|TILE_BORDER_SIZE|0|Maximum border size is 85"
  "o->SetProperty, TILE_DIMENSIONS=[2, 2], TILE_BORDER_SIZE=1|-838|TILE_BORDER_SIZE|0|Maximum border size is 0"
  "o->SetProperty, DIMENSIONS=[1, 2, 3]|-164|DIMENSIONS|4.0000000 2.0000000|Vector must have 2 elements: DIMENSIONS"
  "o->SetProperty, LOCATION=5|-182|LOCATION|0.0000000 0.0000000 0.0000000|Expression must be an array in this context: LOCATION"
  "o->SetProperty, LOCATION=[1, 2, 3, 4]|-810|LOCATION|0.0000000 0.0000000 0.0000000|LOCATION must have 2 or 3 elements"
  "o->SetProperty, SUB_RECT=[-1, 0, 10, 10]|-203|SUB_RECT|0.00000 0.00000 0.00000 0.00000|cannot handle this many elements: SUB_RECT"
  "o->SetProperty, SUB_RECT=[1, 2]|-164|SUB_RECT|0.00000 0.00000 0.00000 0.00000|Vector must have 4 elements: SUB_RECT"
  "o->SetProperty, TILE_DIMENSIONS=5|-182|TILE_DIMENSIONS|1024 1024|Expression must be an array in this context: TILE_DIMENSIONS"
  "o->SetProperty, TILED_IMAGE_DIMENSIONS=[1, 2, 3]|-164|TILED_IMAGE_DIMENSIONS|0 0|Vector must have 2 elements: TILED_IMAGE_DIMENSIONS"
  "o->SetProperty, TILE_COLOR=bytarr(2, 3)|-558|TILE_COLOR|0 0 0|Invalid internal color"
  "o->SetProperty, BLEND_FUNCTION=[1, 2, 3]|-103|BLEND_FUNCTION|0 0|BLEND_FUNCTION must have 2 elements"
  "o->SetProperty, TILE_DIMENSIONS=[0, 8]|-107|TILE_DIMENSIONS|1024 1024|Illegal keyword value for TILE_DIMENSIONS"
  "o->SetProperty, DATA=bytarr(4)|-820|DIMENSIONS|4.0000000 2.0000000|Only 2 or 3 dimensional arrays allowed"
  "o->SetProperty, DATA=5|-182|DIMENSIONS|4.0000000 2.0000000|Expression must be an array in this context: image"
  "o->SetProperty, INTERNAL_DATA_TYPE=3, DATA=dblarr(3, 4)|-954|DIMENSIONS|4.0000000 2.0000000|Bad Image data type"
  "o->SetProperty, SHARE_DATA=OBJ_NEW('KWOgrPolygon')|-797|DIMENSIONS|4.0000000 2.0000000|Shared Data object is the incorrect class"
  "o->SetProperty, SHARE_DATA=OBJ_NEW()|-769|DIMENSIONS|4.0000000 2.0000000|Invalid object reference"
  "o->SetProperty, SHARE_DATA=OBJ_NEW('KWOgrImage')|-808|DIMENSIONS|4.0000000 2.0000000|No SHARE_DATA available"
)
stmts=()
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code prop kept text <<<"$c"
  stmts+=("$new & message, /reset" "$stmt" \
    "o->GetProperty, $prop=v & v = size(v, /type) eq 1 ? fix(v) : v & print, 'case ', !error_state.code, ' ', strjoin(strtrim(string(v), 2), ' ') & obj_destroy, o")
done
out=$(session "${stmts[@]}")
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code prop kept text <<<"$c"
  expect "$stmt: message" "$text" "$flat"
  expect "$stmt: code and kept $prop" "^case +$code $kept\$" "$out"
done
n=$(grep -c '^case ' <<<"$out")
same "$n" "${#cases[@]}" "every refusal returns"
n=$(grep -c 'Execution halted' <<<"$out")
same "$n" "${#cases[@]}" "every refusal raises"

# Two refusals in one call: the first (in keyword order) as information,
# the second as the error; later checks do not swallow earlier ones.
for pair in "INTERLEAVE=5, INTERPOLATE=7|INTERLEAVE|INTERPOLATE" \
            "INTERPOLATE=7, TRANSFORM_MODE=3|INTERPOLATE|TRANSFORM_MODE" \
            "TILE_LEVEL_MODE=4, RENDER_METHOD=9|TILE_LEVEL_MODE|RENDER_METHOD"; do
  IFS='|' read -r kws first second <<<"$pair"
  out=$(session "$new" "o->SetProperty, $kws" "print, 'msg ', !error_state.msg")
  expect "$kws: $first printed" "^% KWOGRIMAGE::SETPROPERTY: Illegal keyword value for $first" "$out"
  expect "$kws: $second is the error" "^msg .*Illegal keyword value for $second" "$out"
  n=$(grep -c '^% .*Illegal keyword value' <<<"$out")
  same "$n" "2" "$kws: both printed once"
done

# INIT refusals: message, no object, nothing left on the heap.
inits=(
  "OBJ_NEW('KWOgrImage', bytarr(5))|-820|Only 2 or 3 dimensional arrays allowed"
  "OBJ_NEW('KWOgrImage', bytarr(2, 2, 2, 2))|-820|Only 2 or 3 dimensional arrays allowed"
  "OBJ_NEW('KWOgrImage', 7)|-182|Expression must be an array in this context: image"
  "OBJ_NEW('KWOgrImage', dblarr(2, 2), INTERNAL_DATA_TYPE=2)|-954|Bad Image data type"
  "OBJ_NEW('KWOgrImage', bytarr(2, 2), INTERLEAVE=3)|-107|Illegal keyword value for INTERLEAVE"
  "OBJ_NEW('KWOgrImage', TILING=1, TILE_DIMENSIONS=[-4, 4])|-107|Illegal keyword value for TILE_DIMENSIONS"
)
stmts=()
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("message, /reset" "x = $stmt" "print, 'init ', !error_state.code, ' ', n_elements(x)")
done
stmts+=("help, /heap")
out=$(session "${stmts[@]}")
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  expect "$stmt: message" "$text" "$flat"
  expect "$stmt: code" "^init +$code +0$" "$out"
done
expect "no object left" "# Object : 0" "$out"

# At draw time: five channels and a one-row image are skipped, the rest of
# the scene is drawn, and the session goes on.
out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[6,4]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,6,4]) & m = OBJ_NEW('KWOgrModel') & v->Add, m" \
  "m->Add, OBJ_NEW('KWOgrImage', bytarr(3, 2, 5), INTERLEAVE=2) & m->Add, OBJ_NEW('KWOgrImage', bytarr(3, 2, 2) + 200b, LOCATION=[4, 2])" \
  "b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'drawn ', array_equal(img[*, 4:5, 2:3], bytarr(3, 2, 2) + 200b)")
expect "five channels refused" "Number of image channels cannot exceed 4" "$out"
expect "the rest drawn" "^drawn +1$" "$out"

finish

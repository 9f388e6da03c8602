#!/usr/bin/env bash
# KWOgrPolygon refusals: each bad keyword prints its message and code, the
# refused property keeps its value, the keywords around it still apply;
# several refusals print all but the last (in keyword order) as information
# and raise the last. INIT refusals leave no object behind.
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/refusal_table.sh"
cd "$work"

new="p = OBJ_NEW('KWOgrPolygon', [0, 1, 1, 0], [0, 0, 1, 1], [0, 0, 1, 1])"
# statement|code|property read back|kept value|message part
cases=(
  "p->SetProperty, STYLE=5, THICK=2|-107|THICK|2.00000|Illegal keyword value for STYLE"
  "p->SetProperty, STYLE=5|-107|STYLE|2|Illegal keyword value for STYLE"
  "p->SetProperty, ANTIALIAS=4|-107|ANTIALIAS|0|Illegal keyword value for ANTIALIAS"
  "p->SetProperty, SHADING=2|-107|SHADING|0|Illegal keyword value for SHADING"
  "p->SetProperty, REJECT=3|-107|REJECT|0|Illegal keyword value for REJECT"
  "p->SetProperty, STENCIL_BUFFER_FILL=2|-107|STENCIL_BUFFER_FILL|0|Illegal keyword value for STENCIL_BUFFER_FILL"
  "p->SetProperty, SHININESS=200|-107|SHININESS|25.0000|Illegal keyword value for SHININESS"
  "p->SetProperty, LINESTYLE=7|-109|LINESTYLE|0|Invalid value specified for keyword LINESTYLE: 7"
  "p->SetProperty, LINESTYLE=-1|-109|LINESTYLE|0|Invalid value specified for keyword LINESTYLE: -1"
  "p->SetProperty, LINESTYLE=[1, 2, 3]|-102|LINESTYLE|0|LINESTYLE must have from 1 to 2 elements"
  "p->SetProperty, NORMALS=fltarr(2, 4)|-817|NORMALS|-1|NORMALS must be a \\(3, N\\) dimensional array"
  "p->SetProperty, TEXTURE_COORD=fltarr(3, 4)|-817|TEXTURE_COORD|-1|TEXTURE_COORD must be a \\(2, N\\) dimensional"
  "p->SetProperty, SHARE_DATA=OBJ_NEW('KWOgrPalette')|-797|DOUBLE|0|Shared Data object is the incorrect class"
  "p->SetProperty, SHARE_DATA=OBJ_NEW('KWOgrSurface')|-797|DOUBLE|0|Shared Data object is the incorrect class"
  "p->SetProperty, SHARE_DATA=OBJ_NEW()|-769|DOUBLE|0|Invalid object reference"
  "p->SetProperty, SHARE_DATA=OBJ_NEW('KWOgrPolygon')|-808|DOUBLE|0|No SHARE_DATA available"
  "p->SetProperty, DATA=[[0, 0], [1, 1]]|-885|XRANGE|0.0000000 1.0000000|Need at least 3 vertices"
  "p->SetProperty, STYLE=5, REJECT=9|-107|REJECT|0|Illegal keyword value for STYLE"
  "p->SetProperty, SHININESS=300, THICK=40, ANTIALIAS=9|-107|THICK|10.0000|Illegal keyword value for SHININESS"
)
refusal_table "$new" "${cases[@]}"

# Several refusals: keyword order decides; REJECT (applied before STYLE) is
# printed as information, STYLE is the error.
out=$(session "$new" "p->SetProperty, STYLE=5, REJECT=9" "print, 'msg ', !error_state.msg")
expect "REJECT printed as information" "^% KWOGRPOLYGON::SETPROPERTY: Illegal keyword value for REJECT" "$out"
expect "STYLE is the error" "^msg .*Illegal keyword value for STYLE" "$out"
n=$(grep -c '^% .*Illegal keyword value' <<<"$out")
same "$n" "2" "both printed once"

# A bad index in POLYGONS: one message, the entry zeroed, the call succeeds.
out=$(session "$new" "p->SetProperty, POLYGONS=[3, 0, 1, 7, 3, 0, 1, 2]" \
  "p->GetProperty, POLYGONS=c & print, 'list ', strjoin(strtrim(c, 2), ' ')" \
  "p->SetProperty, POLYGONS=[3, 0, 1]" \
  "p->GetProperty, POLYGONS=c & print, 'end ', strjoin(strtrim(c, 2), ' ')" \
  "p->SetProperty, POLYGONS=[4, 0, 1, 2, 3], DATA=[[0, 0], [1, 0], [1, 1]]" \
  "p->GetProperty, POLYGONS=c & print, 'shrunk ', strjoin(strtrim(c, 2), ' ')")
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
expect "bad index reported" "invalid connectivity list detected \(invalid vertex reference\)" "$flat"
expect "bad index zeroed" "^list 0 0 0 0 3 0 1 2$" "$out"
expect "short entry reported" "invalid connectivity list detected \(invalid final polygon\)" "$flat"
expect "short entry ends the list" "^end -1 0 1$" "$out"
expect "new data re-check the list" "^shrunk 0 0 0 0 0$" "$out"
reject "no SETPROPERTY error" "Execution halted" "$out"

# INIT refusals: message, no object, nothing left on the heap.
inits=(
  "OBJ_NEW('KWOgrPolygon', [0, 1], [0, 1])|-885|Need at least 3 vertices"
  "OBJ_NEW('KWOgrPolygon', fltarr(4, 5))|-533|dims must be \\(2,n\\) or \\(3,n\\)"
  "OBJ_NEW('KWOgrPolygon', [0, 1, 2], [0, 1])|-180|same number of elements"
  "OBJ_NEW('KWOgrPolygon', 5, [0, 1, 2])|-182|must be an array"
  "OBJ_NEW('KWOgrPolygon', [0, 1, 1], [0, 0, 1], STYLE=7, BOTTOM=[1, 2, 3])|-107|Illegal keyword value for STYLE"
  "OBJ_NEW('KWOgrPolygon', [0, 1, 1], [0, 0, 1], REJECT=7, FILL_PATTERN=OBJ_NEW('KWOgrPattern'))|-107|Illegal keyword value for REJECT"
)
stmts=()
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("o = 0 & message, /reset" "o = $stmt" "print, 'init ', !error_state.code, ' ', obj_valid(o)")
done
stmts+=("help, /heap")
out=$(session "${stmts[@]}")
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  expect "$stmt: message" "$text" "$flat"
  expect "$stmt: code, no object" "^init +$code +0$" "$out"
done
expect "INIT failures leave nothing" "# Object : 0" "$out"
expect "INIT failures leave no pointer" "# Pointer: 0" "$out"
finish

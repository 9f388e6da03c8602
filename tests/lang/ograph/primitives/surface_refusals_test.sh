#!/usr/bin/env bash
# KWOgrSurface refusals: each bad keyword or argument prints its message and
# code, the refused property keeps its value, the session goes on; INIT
# refusals leave no object behind.
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/refusal_table.sh"
cd "$work"

new="p = OBJ_NEW('KWOgrSurface', [[1., 2, 3], [4, 5, 6]])"
# statement|code|property read back|kept value|message part
cases=(
  "p->SetProperty, STYLE=7, THICK=2|-107|THICK|2.00000|Illegal keyword value for STYLE"
  "p->SetProperty, STYLE=-1|-107|STYLE|1|Illegal keyword value for STYLE"
  "p->SetProperty, ANTIALIAS=4|-107|ANTIALIAS|0|Illegal keyword value for ANTIALIAS"
  "p->SetProperty, SHADING=2|-107|SHADING|0|Illegal keyword value for SHADING"
  "p->SetProperty, SHININESS=200|-107|SHININESS|25.0000|Illegal keyword value for SHININESS"
  "p->SetProperty, LINESTYLE=7|-109|LINESTYLE|0|Invalid value specified for keyword LINESTYLE: 7"
  "p->SetProperty, LINESTYLE=[1, 2, 3]|-102|LINESTYLE|0|LINESTYLE must have from 1 to 2 elements"
  "p->SetProperty, SHADE_RANGE=[1, 2, 3]|-103|SHADE_RANGE|0 255|SHADE_RANGE must have 2 elements"
  "p->SetProperty, TEXTURE_COORD=fltarr(3, 6)|-817|TEXTURE_COORD|-1|TEXTURE_COORD must be a \\(2, N\\) dimensional array"
  "p->SetProperty, DATAZ=5|-182|XRANGE|0.0000000 2.0000000|Expression must be an array in this context: DATAZ"
  "p->SetProperty, DATAZ=fltarr(2, 2, 2)|-799|XRANGE|0.0000000 2.0000000|DATAZ must be a 2 dimension array"
  "p->SetProperty, DATAX=[1, 2]|-801|XRANGE|0.0000000 2.0000000|DATAX array size must match Z data size"
  "p->SetProperty, DATAY=[1, 2, 3]|-801|YRANGE|0.0000000 1.0000000|DATAY array size must match Z data size"
  "p->SetProperty, DATAX=fltarr(3, 2, 1, 2)|-800|XRANGE|0.0000000 2.0000000|DATAX must be a 1 or 2 dimension array"
  "p->SetProperty, DATAX=fltarr(2, 2)|-801|XRANGE|0.0000000 2.0000000|DATAX array size must match Z data size"
  "p->SetProperty, SHARE_DATA=OBJ_NEW('KWOgrPolygon', [0, 1, 1], [0, 0, 1])|-797|XRANGE|0.0000000 2.0000000|Shared Data object is the incorrect class"
  "p->SetProperty, SHARE_DATA=OBJ_NEW()|-769|XRANGE|0.0000000 2.0000000|Invalid object reference"
  "p->SetProperty, TEXTURE_MAP=5|-769|TEXTURE_MAP|0|Invalid object reference: TEXTURE_MAP"
  "p->SetProperty, SHININESS=300, THICK=40, ANTIALIAS=9|-107|THICK|10.0000|Illegal keyword value for SHININESS"
)
refusal_table "$new" "${cases[@]}"

# DATAX on a surface without data; INIT with X but no Y, or a scalar Z:
# each message, and no object left by the refused INIT.
out=$(session "q = OBJ_NEW('KWOgrSurface')" "q->SetProperty, DATAX=[1, 2]" "print, 'code ', !error_state.code" \
  "r = OBJ_NEW('KWOgrSurface', fltarr(3, 2), [1, 2, 3])" "print, 'code ', !error_state.code" \
  "r = OBJ_NEW('KWOgrSurface', 5)" "print, 'code ', !error_state.code" \
  "r = OBJ_NEW('KWOgrSurface', fltarr(3, 2), [1, 2, 3], [1, 2, 3])" "print, 'code ', !error_state.code" \
  "obj_destroy, q & h = obj_valid(count=n) & print, 'objects ', n")
expect "no Z data" "DATAX not allowed with object containing no Z data" "$out"
expect "X without Y" "Both X and Y arguments must be provided if X is provided" "$out"
expect "scalar Z" "Expression must be an array in this context" "$out"
expect "Y of the wrong length" "DATAY array size must match Z data size" "$out"
same "$(grep -c '^code ' <<<"$out")" 4 "each refusal returns"
expect "codes" "code +-802" "$out"
expect "codes" "code +-886" "$out"
expect "codes" "code +-182" "$out"
expect "codes" "code +-801" "$out"
expect "refused INITs leave no object" "^objects +0$" "$out"
finish

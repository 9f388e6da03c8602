#!/usr/bin/env bash
# KWOgrContour refusals: each bad keyword prints its message and code and the
# refused property keeps its value; a refused INIT leaves nothing behind;
# SETPROPERTY keeps the keywords that succeeded.
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/../primitives/refusal_table.sh"
cd "$work"

new="p = OBJ_NEW('KWOgrContour', findgen(10, 20), C_THICK=[2], C_VALUE=[3, 9], ANTIALIAS=1)"
# statement|code|property read back|kept value|message part
cases=(
  "p->SetProperty, ANTIALIAS=4|-107|ANTIALIAS|1|Illegal keyword value for ANTIALIAS"
  "p->SetProperty, ANISOTROPY=[1, 0, 1]|-107|ANISOTROPY|1.0000000 1.0000000 1.0000000|Illegal keyword value for ANISOTROPY"
  "p->SetProperty, SHADING=2|-107|SHADING|0|Illegal keyword value for SHADING"
  "p->SetProperty, TICKLEN=!values.d_infinity|-107|TICKLEN|0.20000000|Illegal keyword value for TICKLEN"
  "p->SetProperty, AM_PM=['a', 'b', 'c']|-164|AM_PM||Vector must have 2 elements: AM_PM"
  "p->SetProperty, MONTHS='x'|-107|MONTHS||Illegal keyword value for MONTHS"
  "p->SetProperty, DAYS_OF_WEEK=3|-192|DAYS_OF_WEEK||String expression required in this context: DAYS_OF_WEEK"
  "p->SetProperty, C_LINESTYLE=[0, 7]|-109|C_LINESTYLE|-1|Invalid value specified for keyword LINESTYLE"
  "p->SetProperty, C_LINESTYLE=intarr(3, 2)|-109|C_LINESTYLE|-1|Invalid value specified for keyword LINESTYLE"
  "p->SetProperty, C_LINESTYLE={a:1}|-182|C_LINESTYLE|-1|Expression must be an array in this context: C_LINESTYLE"
  "p->SetProperty, C_THICK={a:1}|-182|C_THICK|2.00000|Expression must be an array in this context: C_THICK"
  "p->SetProperty, C_LABEL_INTERVAL=[0.5, !values.f_nan]|-109|C_LABEL_INTERVAL|0.400000|Invalid value specified for keyword C_LABEL_INTERVAL: Infinity or NaN"
  "p->SetProperty, C_LABEL_OBJECTS=5|-767|C_LABEL_OBJECTS|0|Object reference type required in this context: C_LABEL_OBJECTS"
  "p->SetProperty, C_VALUE=[1, !values.f_nan]|-109|C_VALUE|3.0000000 9.0000000|Invalid value specified for keyword C_VALUE: Infinity or NaN"
  "p->SetProperty, LABEL_FONT=OBJ_NEW('KWOgrModel')|-559|LABEL_FONT|0|Argument LABEL_FONT should be of class type KWOgrFont"
  "p->SetProperty, LABEL_UNITS='fortnights'|-107|LABEL_UNITS||Illegal keyword value for LABEL_UNITS"
  "p->SetProperty, GEOMZ=findgen(199)|-168|N_LEVELS|2|GEOMZ.*DATA_VALUES"
  "p->SetProperty, GEOMX=findgen(20)|-168|N_LEVELS|2|GEOMX.*DATA_VALUES"
  "p->SetProperty, DATA_VALUES=fltarr(2, 2, 2)|-161|DOUBLE_DATA|0|DATA_VALUES"
  "p->SetProperty, MAP_STRUCTURE={a:1}|-208|MAP_STRUCTURE|-1|Conflicting data structures: MAP_STRUCTURE,!MAP"
  "p->SetProperty, ANTIALIAS=9, SHADING=1, C_THICK=[40]|-107|C_THICK|10.0000|Illegal keyword value for ANTIALIAS"
)
refusal_table "$new" "${cases[@]}"

# SETPROPERTY REGISTER_PROPERTIES is INIT's only.
out=$(session "p = OBJ_NEW('KWOgrContour')" "p->SetProperty, /REGISTER_PROPERTIES" "print, 'code ', !error_state.code")
expect "REGISTER_PROPERTIES on SETPROPERTY" "^code +-98$" "$out"

# Two refusals in one call: the first printed as information, the last raised.
out=$(session "p = OBJ_NEW('KWOgrContour')" "p->SetProperty, ANISOTROPY=[0, 1, 1], ANTIALIAS=4" "print, 'code ', !error_state.code")
expect "first refusal printed" "Illegal keyword value for ANISOTROPY" "$out"
expect "last refusal raised" "^code +-107$" "$out"

# A refused INIT leaves no object or heap variable; the session goes on.
out=$(session "p = OBJ_NEW('KWOgrContour', findgen(4, 4), C_THICK=[2], ANTIALIAS=7)" \
  "print, 'valid ', obj_valid(p) & help, /heap")
expect "INIT refused" "Illegal keyword value for ANTIALIAS" "$out"
expect "no object after a refused INIT" "# Object : 0" "$out"
expect "no pointer after a refused INIT" "# Pointer: 0" "$out"

# GEOMZ scalar with PLANAR and no data; GETLABELINFO refusals.
out=$(session "p = OBJ_NEW('KWOgrContour')" "p->SetProperty, GEOMZ=5, /PLANAR" "print, 'code ', !error_state.code" \
  "p->GetLabelInfo, OBJ_NEW('KWOgrModel'), 0" "print, 'code ', !error_state.code")
expect "plane without data" "if no DATA_VALUES" "$out"
expect "plane without data: code" "^code +-194$" "$out"
expect "GETLABELINFO destination class" "Argument 1 should be of class type KWOgrSrcDest" "$out"
# A plane follows its data; PLANAR alone on a plane without data is refused.
out=$(session "p = OBJ_NEW('KWOgrContour', findgen(10, 20), GEOMZ=5, /PLANAR) & p->GetProperty, GEOM=g & print, 'plane ', size(g, /dimensions), g[2, 3, 4]" \
  "p->SetProperty, DATA_VALUES=findgen(4, 6) & p->GetProperty, GEOM=g & print, 'resized ', size(g, /dimensions), g[2, 3, 5]" \
  "p->SetProperty, PLANAR=0 & p->SetProperty, DATA_VALUES=0" "p->SetProperty, /PLANAR" "print, 'code ', !error_state.code" \
  "p->GetProperty, PLANAR=pl & print, 'planar ', pl")
flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
expect "plane of the data's size" "plane 3 10 20 5.0+ " "$flat"
expect "plane follows new data" "resized 3 4 6 5.0+ " "$flat"
expect "PLANAR alone on a plane without data" "^code +-194$" "$out"
expect "PLANAR kept" "^planar +0$" "$out"

# GETLABELINFO outside a view, and with a level out of range: printed, the
# fall-backs answered; labels wait for the polyline labels, so a level has none.
b="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20, 20])"
out=$(session "$b & p = OBJ_NEW('KWOgrContour', findgen(5, 5))" \
  "p->GetLabelInfo, b, 0, LABEL_OBJECTS=o, LABEL_OFFSETS=f, LABEL_POLYLINES=l & print, 'alone ', obj_valid(o), f, l" \
  "v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, p" \
  "p->GetLabelInfo, b, 6, LABEL_OBJECTS=o, LABEL_OFFSETS=f, LABEL_POLYLINES=l & print, 'range ', obj_valid(o), f, l" \
  "p->GetLabelInfo, b, 1, LABEL_OBJECTS=o, LABEL_OFFSETS=f, LABEL_POLYLINES=l & print, 'level ', obj_valid(o), f, l")
expect "not in a view" "^% KWOGRCONTOUR::GETLABELINFO: Unable to retrieve an KWOgrView from graphics$" "$out"
expect "not in a view: fall-backs" "^alone +0 +0.0+ +-1$" "$out"
expect "level out of range" "GETLABELINFO: Value of .* is out of allowed" "$out"
expect "level out of range: fall-backs" "^range +0 +0.0+ +-1$" "$out"
expect "a level without labels" "^level +0 +0.0+ +-1$" "$out"

# CLEANUP keeps the user's label texts.
out=$(session "t = OBJ_NEW('KWOgrText', 'x') & p = OBJ_NEW('KWOgrContour', findgen(5, 5), C_LABEL_OBJECTS=[t])" \
  "obj_destroy, p & print, 'kept ', obj_valid(t)")
expect "label texts survive CLEANUP" "^kept +1$" "$out"
finish

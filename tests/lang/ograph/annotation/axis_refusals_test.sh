#!/usr/bin/env bash
# KWOgrAxis refusals: each bad keyword prints its message and code and the
# refused property keeps its value; a failure among TICKUNITS, RANGE and
# TICKVALUES withholds all three; wrong element counts of RANGE,
# TEXTBASELINE and TEXTUPDIR abandon the call; INIT refusals leave no object.
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/../primitives/refusal_table.sh"
cd "$work"

new="p = OBJ_NEW('KWOgrAxis', RANGE=[0, 10])"
# statement|code|property read back|kept value|message part
cases=(
  "p->SetProperty, ANTIALIAS=4|-107|ANTIALIAS|0|Illegal keyword value for ANTIALIAS"
  "p->SetProperty, DIRECTION=3|-107|DIRECTION|0|Illegal keyword value for DIRECTION"
  "p->SetProperty, TICKLAYOUT=-1|-107|TICKLAYOUT|0|Illegal keyword value for TICKLAYOUT"
  "p->SetProperty, TICKDIR=3|-73|TICKDIR|0|Value of TICKDIR is out of allowed range"
  "p->SetProperty, TICKINTERVAL=-1|-107|TICKINTERVAL|0.0000000|Illegal keyword value for TICKINTERVAL"
  "p->SetProperty, TICKLEN=!values.d_infinity|-107|TICKLEN|0.20000000|Illegal keyword value for TICKLEN"
  "p->SetProperty, SUBTICKLEN=!values.f_nan|-107|SUBTICKLEN|0.500000|Illegal keyword value for SUBTICKLEN"
  "p->SetProperty, RANGE=[5, 5]|-561|RANGE|0.0000000 10.000000|Data range for axis has zero length"
  "p->SetProperty, RANGE=[0, !values.d_nan]|-531|RANGE|0.0000000 10.000000|Infinite plot range"
  "p->SetProperty, RANGE=[5, 5], TICKUNITS='Days'|-561|TICKUNITS||Data range for axis has zero length"
  "p->SetProperty, TICKUNITS='Hrs'|-107|TICKUNITS||Illegal keyword value for TICKUNITS"
  "p->SetProperty, TICKUNITS=5|-192|TICKUNITS||String expression required in this context: TICKUNITS"
  "p->SetProperty, TICKUNITS='Days', RANGE=[0, 2d9]|-73|RANGE|0.0000000 10.000000|Julian date in RANGE"
  "p->SetProperty, TICKVALUES={a: 1}|-846|TICKVALUES|0.0000000 2.0000000 4.0000000 6.0000000 8.0000000 10.000000|TICKVALUES must be a scalar or an array"
  "p->SetProperty, AM_PM=['a', 'b', 'c']|-164|AM_PM||Vector must have 2 elements: AM_PM"
  "p->SetProperty, AM_PM='x'|-107|AM_PM||Illegal keyword value for AM_PM"
  "p->SetProperty, MONTHS=3|-192|MONTHS||String expression required in this context: MONTHS"
  "p->SetProperty, DAYS_OF_WEEK=['a']|-164|DAYS_OF_WEEK||Vector must have 7 elements: DAYS_OF_WEEK"
  "p->SetProperty, LOCATION=1|-182|LOCATION|0.0000000 0.0000000 0.0000000|Expression must be an array in this context: LOCATION"
  "p->SetProperty, LOCATION=[1, 2, 3, 4]|-810|LOCATION|0.0000000 0.0000000 0.0000000|LOCATION must have 2 or 3 elements"
  "p->SetProperty, GRIDSTYLE=[1, 2, 3]|-102|GRIDSTYLE|0|GRIDSTYLE must have from 1 to 2 elements"
  "p->SetProperty, TEXTALIGNMENTS=[1, 2, 3]|-164|TEXTALIGNMENTS|0.500000 1.00000|Vector must have 2 elements: TEXTALIGNMENTS"
  "p->SetProperty, TICKFORMAT=3|-192|TICKFORMAT||String expression required in this context: TICKFORMAT"
  "p->SetProperty, TICKTEXT=3|-767|MAJOR|6|Object reference type required in this context: TICKTEXT"
  "p->SetProperty, TICKTEXT=OBJ_NEW('KWOgrModel')|-559|MAJOR|6|Argument TICKTEXT should be of class type KWOgrText"
  "p->SetProperty, TICKTEXT=[OBJ_NEW('KWOgrText'), OBJ_NEW()]|-769|MAJOR|6|Invalid object reference: TICKTEXT"
  "p->SetProperty, TITLE=OBJ_NEW('KWOgrModel')|-559|TITLE|0|Argument TITLE should be of class type KWOgrText"
  "p->SetProperty, TICKUNITS='Days', RANGE=[2458923.5d, 2458989.5d] & p->SetProperty, /LOG|-864|LOG|0|LOG not allowed with Date/Time TICKUNITS"
  "p->SetProperty, RANGE=[1, 2, 3]|-103|RANGE|0.0000000 10.000000|RANGE must have 2 elements"
  "p->SetProperty, TEXTBASELINE=[1, 0], THICK=3|-103|THICK|1.00000|TEXTBASELINE must have 3 elements"
  "p->SetProperty, ANTIALIAS=9, DIRECTION=7|-107|DIRECTION|0|Illegal keyword value for DIRECTION"
)
refusal_table "$new" "${cases[@]}"

# A title already held by another axis is refused.
out=$(session "t = OBJ_NEW('KWOgrText', 'T') & a = OBJ_NEW('KWOgrAxis', TITLE=t)" \
  "b = OBJ_NEW('KWOgrAxis') & b->SetProperty, TITLE=t" "b->GetProperty, TITLE=bt & print, 'title ', obj_valid(bt)")
expect "second parent refused" "Objects can only have one parent at a time: TITLE" "$out"
expect "title not taken" "^title +0$" "$out"

# Two bad keywords: the first is printed as information, the second raised.
out=$(session "$new" "p->SetProperty, ANTIALIAS=9, DIRECTION=7" "print, 'msg ', !error_state.msg")
expect "ANTIALIAS printed" "^% KWOGRAXIS::SETPROPERTY: Illegal keyword value for ANTIALIAS" "$out"
expect "DIRECTION is the error" "^msg .*Illegal keyword value for DIRECTION" "$out"

# INIT refusals: the direction argument, and no object is left behind.
out=$(session "a = OBJ_NEW('KWOgrAxis', 5)" "b = OBJ_NEW('KWOgrAxis', [1, 2])" \
  "c = OBJ_NEW('KWOgrAxis', RANGE=[3, 3])" "help, /heap")
expect "direction out of range" "Value of Direction is out of allowed range" "$out"
expect "direction not scalar" "Expression must be a scalar in this context" "$out"
expect "zero range at INIT" "Data range for axis has zero length" "$out"
expect "no object left" "# Object : 0" "$out"
finish

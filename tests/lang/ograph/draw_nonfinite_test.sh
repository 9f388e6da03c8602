#!/usr/bin/env bash
# Drawing with NaN, infinite and huge values: every case draws and the
# session goes on. Where the picture is settled it is checked: an image
# drawn as pixels that covers the view fills it, one that lies beyond the
# float range or far outside covers nothing. (The sanitizer build reports
# any undefined conversion or overflow on the way.)
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

scene="m = OBJ_NEW('KWOgrModel') & m->Add, c & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 8, 8], COLOR=[0, 0, 0]) & v->Add, m & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[40, 40])"
img="c = OBJ_NEW('KWOgrImage', replicate(200b, 8, 8), RENDER_METHOD=1"
# object|picture: full (every value 200), empty (none), any
cases=(
  "c = OBJ_NEW('KWOgrContour', findgen(4, 5) + 1, MAX_VALUE=0)|any"
  "c = OBJ_NEW('KWOgrContour', findgen(4, 5) + 1, MIN_VALUE=!values.d_nan, /FILL)|any"
  "c = OBJ_NEW('KWOgrContour', findgen(4, 5) * 1d300)|any"
  "c = OBJ_NEW('KWOgrAxis', 0, RANGE=[0, 1d300])|any"
  "c = OBJ_NEW('KWOgrAxis', 0, RANGE=[-1d308, 1d308])|any"
  "c = OBJ_NEW('KWOgrAxis', 0, /LOG, RANGE=[1d-300, 1d300])|any"
  "c = OBJ_NEW('KWOgrAxis', 0, /LOG, RANGE=[1, 100], TICKINTERVAL=1e30)|any"
  "c = OBJ_NEW('KWOgrAxis', 0, TICKVALUES=[!values.d_nan, 1])|any"
  "c = OBJ_NEW('KWOgrImage', [[!values.f_nan, 1e30], [-1e30, 100.]], DIMENSIONS=[8, 8], RENDER_METHOD=1)|any"
  "c = OBJ_NEW('KWOgrImage', [[!values.f_nan, 1e30], [-1e30, 100.]], DIMENSIONS=[8, 8])|any"
  "$img, XCOORD_CONV=[1d300, -1d300])|empty"
  "$img, XCOORD_CONV=[0, 1d30])|full"
  "$img, LOCATION=[!values.f_nan, 0])|empty"
  "$img, LOCATION=[1e20, 0])|empty"
  "$img, LOCATION=[-1e30, -1e30], DIMENSIONS=[2e30, 2e30])|full"
  "$img, LOCATION=[-1e9, -1e9], DIMENSIONS=[2e9, 2e9])|full"
  "$img, XCOORD_CONV=[-1d10, 1])|empty"
  "$img, LOCATION=[-2, -2], DIMENSIONS=[16, 16], /INTERPOLATE)|full"
  "c = OBJ_NEW('KWOgrPolygon', [0, 1d300, 0], [0, 0, 1d300])|any"
  "c = OBJ_NEW('KWOgrPolyline', [0, !values.d_nan, 1], [0, 1, 2], THICK=5)|any"
  "c = OBJ_NEW('KWOgrText', 'abc', LOCATIONS=[!values.f_nan, 0])|any"
  "c = OBJ_NEW('KWOgrText', 'abc', LOCATIONS=[1d300, 0])|any"
)
stmts=()
for e in "${cases[@]}"; do
  stmts+=("${e%|*} & $scene" "b->Draw, v & b->GetProperty, IMAGE_DATA=i & print, 'drawn ', long(total(i eq 200)), long(total(i ne 0)) & obj_destroy, [v, b]")
done
# A view whose location or size is not a number draws nothing.
for loc in "LOCATION=[!values.f_nan, 5]" "DIMENSIONS=[!values.f_nan, 10]" "LOCATION=[-!values.f_infinity, 0]"; do
  stmts+=("c = OBJ_NEW('KWOgrPolygon', [0, 8, 8, 0], [0, 0, 8, 8], COLOR=[200, 200, 200]) & $scene & v->SetProperty, $loc"
    "b->Draw, v & b->GetProperty, IMAGE_DATA=i & print, 'view ', long(total(i ne 0)) & obj_destroy, [v, b]")
done
out=$(session "${stmts[@]}")
mapfile -t drawn < <(grep '^drawn ' <<<"$out")
same "${#drawn[@]}" "${#cases[@]}" "every case draws"
for i in "${!cases[@]}"; do
  want=${cases[$i]##*|}
  read -r _ full inked <<<"${drawn[$i]:-}"
  case $want in
    full) same "${full:-}" "4800" "${cases[$i]%|*}: the view filled" ;;
    empty) same "${inked:-}" "0" "${cases[$i]%|*}: nothing drawn" ;;
  esac
done
same "$(grep -Ec '^view +0$' <<<"$out")" "3" "views that are not numbers draw nothing"
reject "no error" 'Execution halted' "$out"
reject "no sanitizer report" 'runtime error|AddressSanitizer' "$out"
finish

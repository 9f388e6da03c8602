#!/usr/bin/env bash
# The vertex data of polygons, polylines, plots and surfaces against refused
# data keywords and replaced data objects: a refused DATA (DATAX, DATAY,
# DATAZ) leaves DOUBLE and the data as they were, a DOUBLE of the same call
# still converts the held data, and after RESET_DATA or SHARE_DATA the
# next draws (a buffer and a VRML file, with the view switched to DOUBLE)
# read the data the object now holds.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

scene="m = OBJ_NEW('KWOgrModel') & m->Add, p & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1, -1, 8, 8]) & v->Add, m & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[40, 40]) & w = OBJ_NEW('KWOgrVRML', FILENAME='out.wrl')"
draw="b->Draw, v & w->Draw, v & v->SetProperty, DOUBLE=1 & b->Draw, v & w->Draw, v"
poly="p = OBJ_NEW('KWOgrPolygon', [0, 1, 1, 0], [0, 0, 1, 1])"
line="p = OBJ_NEW('KWOgrPolyline', findgen(2, 5))"
plot="p = OBJ_NEW('KWOgrPlot', findgen(5))"
surf="p = OBJ_NEW('KWOgrSurface', findgen(4, 4))"

# new|refused statement|DOUBLE after|type of DATA after
cases=(
  "$poly|p->SetProperty, DATA=dindgen(3, 2)|0|4"
  "$poly|p->SetProperty, DATA=dindgen(3, 2), COLOR=[9, 9, 9]|0|4"
  "$poly|p->SetProperty, DOUBLE=1, DATA=dindgen(3, 2)|1|5"
  "$poly|p->SetProperty, DATA=[[0d, 0], [1, 1]]|0|4"
  "$line|p->SetProperty, DATA=dindgen(1, 10)|0|4"
  "$line|p->SetProperty, DOUBLE=1, DATA=dindgen(1, 10)|1|5"
  "$line|p->SetProperty, DATA=dindgen(4, 2, 2)|0|4"
  "$plot|p->SetProperty, DATAY=5d|0|4"
  "$plot|p->SetProperty, DOUBLE=1, DATAY=5d|1|5"
  "$plot|p->SetProperty, DATAX=dindgen(3)|0|4"
  "$surf|p->SetProperty, DATAZ=dindgen(5)|0|4"
  "$surf|p->SetProperty, DOUBLE=1, DATAZ=dindgen(5)|1|5"
  "$surf|p->SetProperty, DATAX=dindgen(3)|0|4"
  "$surf|p->SetProperty, DATAY=dindgen(3)|0|4"
)
stmts=()
for c in "${cases[@]}"; do
  IFS='|' read -r new stmt d t <<<"$c"
  stmts+=("$new & $scene & $draw & message, /reset" "$stmt"
    "print, 'code ', !error_state.code & p->GetProperty, DOUBLE=d, DATA=x & print, 'kept ', d, size(x, /type)"
    "v->SetProperty, DOUBLE=0 & $draw & print, 'drawn' & obj_destroy, [v, b, w]")
done
out=$(session "${stmts[@]}")
mapfile -t kept < <(grep '^kept ' <<<"$out")
mapfile -t codes < <(grep '^code ' <<<"$out")
same "${#kept[@]}" "${#cases[@]}" "every case reads back"
same "$(grep -c '^drawn$' <<<"$out")" "${#cases[@]}" "every case draws after the refusal"
for i in "${!cases[@]}"; do
  IFS='|' read -r new stmt d t <<<"${cases[$i]}"
  read -r _ gd gt <<<"${kept[$i]:-}"
  same "${gd:-} ${gt:-}" "$d $t" "$stmt: DOUBLE and the data type"
  read -r _ code <<<"${codes[$i]:-}"
  [ "${code:-0}" -lt 0 ] || fail "$stmt: refused (code ${code:-none})"
done
reject "no sanitizer report" 'runtime error|AddressSanitizer' "$out"

# Replaced data objects: the caches of the old vertices go with them.
# new|second object|statement
swaps=(
  "$poly|q = OBJ_NEW('KWOgrPolygon', [0, 2, 2], [0, 0, 2])|p->SetProperty, /RESET_DATA"
  "$poly|q = OBJ_NEW('KWOgrPolygon', [0, 2, 2], [0, 0, 2])|p->SetProperty, SHARE_DATA=q"
  "$poly|q = OBJ_NEW('KWOgrPolygon', SHARE_DATA=p)|p->SetProperty, /RESET_DATA"
  "$poly|q = OBJ_NEW('KWOgrPolygon', SHARE_DATA=p)|q->SetProperty, /RESET_DATA & p->SetProperty, DATA=[[0, 0], [3, 0], [3, 3], [0, 3]]"
  "$line|q = OBJ_NEW('KWOgrPolyline', [0, 2], [0, 2])|p->SetProperty, /RESET_DATA"
  "$line|q = OBJ_NEW('KWOgrPolyline', [0, 2], [0, 2])|p->SetProperty, SHARE_DATA=q"
  "$line|q = OBJ_NEW('KWOgrPolyline', SHARE_DATA=p)|p->SetProperty, /RESET_DATA"
  "$plot|q = OBJ_NEW('KWOgrPlot', findgen(7))|p->SetProperty, /RESET_DATA"
  "$plot|q = OBJ_NEW('KWOgrPlot', findgen(7))|p->SetProperty, SHARE_DATA=q"
  "$surf|q = OBJ_NEW('KWOgrSurface', findgen(3, 3))|p->SetProperty, /RESET_DATA"
  "$surf|q = OBJ_NEW('KWOgrSurface', findgen(3, 3))|p->SetProperty, SHARE_DATA=q"
)
stmts=()
for c in "${swaps[@]}"; do
  IFS='|' read -r new other stmt <<<"$c"
  stmts+=("$new & $other & $scene & m->Add, q & b->Draw, v & w->Draw, v & message, /reset"
    "$stmt" "$draw & print, 'swapped ', !error_state.code & obj_destroy, [v, b, w]")
done
out=$(session "${stmts[@]}")
same "$(grep -Ec '^swapped +0$' <<<"$out")" "${#swaps[@]}" "every swap draws afterwards"
reject "swaps: no error" '^% .*(Execution halted|Unable)' "$out"
reject "swaps: no sanitizer report" 'runtime error|AddressSanitizer' "$out"
finish

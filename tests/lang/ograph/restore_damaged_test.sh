#!/usr/bin/env bash
# A saved scene with one field of one graphics record changed (through a
# subclass whose methods write the field): RESTORE reports the damaged
# record and restores the rest, the damaged object is not restored, and
# the session goes on (the scene draws, everything is destroyed). Fields
# that count, fields that name heap data of the wrong kind or owned by
# another object, and lists that never end. A RESTORE stopped part-way
# (here by the routine of a structure after the heap records, with RETALL)
# checks the objects it made all the same.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
unset DISPLAY WAYLAND_DISPLAY

# kwopoke_<class>: the class with SET and GET of any field by name.
mkdir -p lib
for cls in KWOgrROI KWOgrModel KWOgrPolyline KWOgrText KWOgrVolume KWOgrData KWOgrContour KWOgrPlot KWOgrPalette KWOgrAxis; do
  lc=$(tr 'A-Z' 'a-z' <<<"$cls")
  printf '%s\n' "pro kwopoke_$lc::set, tag, value" \
    "  i = (where(tag_names({kwopoke_$lc}) eq strupcase(tag)))[0]" "  self.(i) = value" "end" \
    "function kwopoke_$lc::get, tag" \
    "  i = (where(tag_names({kwopoke_$lc}) eq strupcase(tag)))[0]" "  return, self.(i)" "end" \
    "pro kwopoke_${lc}__define" "  s = {kwopoke_$lc, inherits $cls}" "end" >"lib/kwopoke_${lc}__define.pro"
done
# kwostop__define stops the session's statement when KWO_STOP is set.
printf '%s\n' "pro kwostop__define" "  if getenv('KWO_STOP') ne '' then retall" "  s = {kwostop, a: 1}" "end" \
  >lib/kwostop__define.pro
ksession() { KWO_PATH="$work/lib:<KWO_DEFAULT>" session "$@"; }

scene="v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1, -1, 2, 2]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, OBJ_NEW('KWOgrPolygon', [-0.5, 0.5, 0], [-0.5, -0.5, 0.5], COLOR=[0, 0, 255])"
roi="o = OBJ_NEW('kwopoke_kwogrroi', [-0.5, 0.5, 0.5], [-0.5, -0.5, 0.5], STYLE=2) & m->Add, o"
pline="o = OBJ_NEW('kwopoke_kwogrpolyline', [-0.5, 0.5, 0.5], [-0.5, -0.5, 0.5], POLYLINES=[3, 0, 1, 2]) & m->Add, o"
# name | statements making o (a kwopoke object) in the scene and changing it
# | the field the reason names (of either object when two claim one array)
cases=(
  "ROI NUSEDVERTS|$roi & o->set, 'NUSEDVERTS', 2L^31 - 1|NUSEDVERTS"
  "ROI DATA of another ROI|$roi & o2 = OBJ_NEW('kwopoke_kwogrroi', [0, 1], [0, 1]) & m->Add, o2 & o->set, 'DATA', o2->get('DATA')|DATA"
  "ROI DATA too small|$roi & o->set, 'DATA', ptr_new(fltarr(3))|DATA"
  "ROI DATA a user's pointer|$roi & u = o->get('DATA')|named elsewhere"
  "model CLIP_PLANES of two values|o = OBJ_NEW('kwopoke_kwogrmodel') & m->Add, o & o->set, 'CLIP_PLANES', ptr_new([1d, 2d])|CLIP_PLANES"
  "model CLIP_PLANES of another graphic|o = OBJ_NEW('kwopoke_kwogrmodel', CLIP_PLANES=[0, 0, 1, 1]) & m->Add, o & p = OBJ_NEW('kwopoke_kwogrplot', [0, 1], [0, 1], COLOR=[1, 2, 3]) & o->Add, p & o->set, 'CLIP_PLANES', p->get('COLOR')|CLIP_PLANES|COLOR"
  "model node linked to itself|o = OBJ_NEW('kwopoke_kwogrmodel') & m->Add, o & o->Add, OBJ_NEW('KWOgrModel') & n = o->get('PHEAD') & (*n).pnext = n|PHEAD"
  "model PTAIL of another list|o = OBJ_NEW('kwopoke_kwogrmodel') & m->Add, o & o->Add, OBJ_NEW('KWOgrModel') & q = OBJ_NEW('kwopoke_kwogrmodel') & q->Add, OBJ_NEW('KWOgrModel') & m->Add, q & o->set, 'PTAIL', q->get('PTAIL')|PTAIL"
  "model NLIST|o = OBJ_NEW('kwopoke_kwogrmodel') & m->Add, o & o->Add, OBJ_NEW('KWOgrModel') & o->set, 'NLIST', -3|NLIST"
  "model holding its container|o = OBJ_NEW('kwopoke_kwogrmodel') & m->Add, o & q = OBJ_NEW('kwopoke_kwogrmodel') & o->Add, q & c = OBJ_NEW('KWOgrModel') & q->Add, c & nq = q->get('PHEAD') & (*nq).oobj = o|holds the container"
  "polyline PRECISION|$pline & o->set, 'PRECISION', 1|DATA"
  "polyline POLYLINES|$pline & o->set, 'POLYLINES', ptr_new([5, 0, 1, 2, 3, 99])|POLYLINES"
  "text FONT a model|o = OBJ_NEW('kwopoke_kwogrtext', 'abc') & m->Add, o & o->set, 'FONT', OBJ_NEW('KWOgrModel')|FONT"
  "volume EDM_VOLUME|o = OBJ_NEW('kwopoke_kwogrvolume', bindgen(4, 4, 4), HINTS=1) & m->Add, o & o->set, 'EDM_VOLUME', ptr_new(bytarr(2))|EDM_VOLUME"
  "volume LIMITS|o = OBJ_NEW('kwopoke_kwogrvolume', bindgen(4, 4, 4)) & m->Add, o & o->set, 'LIMITS', [40, 4, 4]|"
  "data PDATA of a plot's colours|q = OBJ_NEW('kwopoke_kwogrplot', [0, 1], [1, 0], VERT_COLORS=[1, 2, 3]) & m->Add, q & o = OBJ_NEW('kwopoke_kwogrdata') & o->set, 'PDATA', q->get('VERTCOLORS')|PDATA|VERTCOLORS"
  "data PTAIL|p = OBJ_NEW('KWOgrPlot', [0, 1], [0, 1]) & m->Add, p & o = OBJ_NEW('kwopoke_kwogrdata') & o->Add, p & q = OBJ_NEW('kwopoke_kwogrmodel') & q->Add, OBJ_NEW('KWOgrModel') & m->Add, q & o->set, 'PTAIL', q->get('PHEAD')|PTAIL"
  "contour MAPINFO|o = OBJ_NEW('kwopoke_kwogrcontour', findgen(5, 5), N_LEVELS=3) & m->Add, o & o->set, 'MAPINFO', ptr_new({a: 1})|MAPINFO"
  "contour LABEL_DEFAULTS|o = OBJ_NEW('kwopoke_kwogrcontour', findgen(5, 5), N_LEVELS=3, C_LABEL_SHOW=1) & m->Add, o & t = OBJ_NEW('KWOgrText', 'x') & m->Add, t & o->set, 'LABEL_DEFAULTS', ptr_new([t, OBJ_NEW('KWOgrModel')])|LABEL_DEFAULTS"
  "contour C_THICK of bytes|o = OBJ_NEW('kwopoke_kwogrcontour', findgen(5, 5), N_LEVELS=3) & m->Add, o & o->set, 'C_THICK', ptr_new(bytarr(1))|C_THICK"
  "contour C_LINESTYLE a scalar|o = OBJ_NEW('kwopoke_kwogrcontour', findgen(5, 5), N_LEVELS=3) & m->Add, o & o->set, 'C_LINESTYLE', ptr_new(3L)|C_LINESTYLE"
  "contour GEOM of fewer points than DATA|o = OBJ_NEW('kwopoke_kwogrcontour', findgen(5, 5), N_LEVELS=3) & m->Add, o & o->set, 'GEOM', ptr_new(fltarr(3, 4))|GEOM"
  "polyline LABEL_OFFSETS of bytes|$pline & o->set, 'LABEL_OFFSETS', ptr_new(bytarr(40))|LABEL_OFFSETS"
  "axis ARRAY_TICKFORMAT of bytes|o = OBJ_NEW('kwopoke_kwograxis', 0, RANGE=[0, 1]) & m->Add, o & o->set, 'ARRAY_TICKFORMAT', ptr_new(bytarr(64))|ARRAY_TICKFORMAT"
  "axis TICKVALUES of bytes|o = OBJ_NEW('kwopoke_kwograxis', 0, RANGE=[0, 1]) & m->Add, o & o->set, 'TICKVALUES', ptr_new(bytarr(5))|TICKVALUES"
  "contour label default's proxy the view|o = OBJ_NEW('kwopoke_kwogrcontour', findgen(5, 5), N_LEVELS=3, C_LABEL_SHOW=1) & m->Add, o & b0 = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[8, 8]) & b0->Draw, v & obj_destroy, b0 & (*(o->get('LABEL_DEFAULTS')))[0]->SetProperty, _PROXY=v|_PROXY"
  "contour PROPERTYDESCRIPTORS holding the view|o = OBJ_NEW('kwopoke_kwogrcontour', findgen(5, 5), N_LEVELS=3) & m->Add, o & pc = OBJ_NEW('KWO_Container') & pc->Add, v & o->set, 'PROPERTYDESCRIPTORS', pc|PROPERTYDESCRIPTORS"
  "palette NENTRIES|o = OBJ_NEW('kwopoke_kwogrpalette', bindgen(4), bindgen(4), bindgen(4)) & m->Add, OBJ_NEW('KWOgrImage', bindgen(2, 2), PALETTE=o) & o->set, 'NENTRIES', 100000|NENTRIES"
)

n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name change why other <<<"$c"
  [ -n "${other:-}" ] && why="$why|$other"
  n=$((n + 1))
  out=$(ksession "$scene & $change" "keep = 42 & stop = {kwostop}" "save, /variables, filename='d$n.sav' & print, 'saved'")
  expect "$name: saved" "^saved$" "$out"
  reject "$name: changed without error" "^% " "$(grep -v 'Compiled module' <<<"$out")"
  # Each restore once by RESTORE, once by a KWO_SAVEFILE object (all variables).
  # Each restore once by RESTORE, once by a KWO_SAVEFILE object (all
  # variables), once by a RESTORE that the structure's routine stops.
  for how in "restore, 'd$n.sav'" "s = OBJ_NEW('KWO_SAVEFILE', 'd$n.sav') & s->Restore, s->Names() & obj_destroy, s" \
    "resolve_routine, 'kwostop__define' & restore, 'd$n.sav'"; do
    stopped=""; [[ $how == resolve_routine* ]] && stopped=1
    # Every view restored is drawn (a stopped RESTORE may not have reached v).
    views="o = obj_valid(/cast) & for i = 0, n_elements(o) - 1 do if obj_isa(o[i], 'KWOgrView') then"
    out=$(KWO_STOP=$stopped ksession "$how" "print, 'kept', keep" \
      "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[24, 24]) & $views b->Draw, o[i]" "print, 'drawn'" \
      "e = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[24, 24]) & $views e->Draw, o[i], FILENAME='d$n.eps', /VECTOR, /POSTSCRIPT" \
      "print, 'vector'" "obj_destroy, obj_valid() & heap_gc & print, 'usable', 6 * 7")
    if [ -z "$stopped" ]; then
      expect "$name ($how): damage reported" "Damaged record in save file.*d$n.sav" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
      [ -n "$why" ] && expect "$name ($how): the field named" "Damaged record.*($why)" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
      expect "$name ($how): the other variables restored" "^kept +42$" "$out"
    fi
    expect "$name ($how): the scene draws" "^drawn$" "$out"
    expect "$name ($how): vector output" "^vector$" "$out"
    expect "$name ($how): the session goes on" "^usable +42$" "$out"
    # (a graphic whose palette is gone says so, as it does in any session)
    reject "$name ($how): no crash" "(Segmentation|Internal error|AddressSanitizer|runtime error)" \
      "$(grep -v 'Internal error: invalid palette' <<<"$out")"
  done
done
finish

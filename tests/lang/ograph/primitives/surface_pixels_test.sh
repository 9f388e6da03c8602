#!/usr/bin/env bash
# KWOgrSurface pictures in a buffer, judged against NumPy's projection of the
# same grid: filled cells around holes, wire-mesh edges, lego bars (also
# extended) and wire lego bar outlines, a skirt hanging below the surface seen from the side, and
# hidden-line removal behind a near wall. MIN/MAX_VALUE punch holes as NaN
# does; drawing twice gives the same picture.
. "$(dirname "$0")/../../lib/testlib.sh"
chk="$(cd "$(dirname "$0")" && pwd)/surface_pixels_check.py"
cd "$work"

W=180 H=140 RECT="-1 -1 9 7"
top="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W,$H]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[${RECT// /,}], COLOR=[0,0,0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
save="b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, 'img.raw' & writeu, u, img & free_lun, u"
grid="z = fltarr(8, 6) + 0.5"

# (keywords and z changes | question | holes)
cases=(
  "STYLE=2 & z[3, 2] = !values.f_nan|filled|19"
  "STYLE=2, USE_TRIANGLES=1 & z[0, 0] = !values.f_nan & z[7, 5] = !values.f_nan|filled|0,47"
  "STYLE=2, SHADING=1 & z[5, 1] = 9|filled|13|MAX_VALUE=2"
  "STYLE=2 & z[2, 4] = -9|filled|34|MIN_VALUE=0"
  "STYLE=1 & z[3, 2] = !values.f_nan|mesh|19"
  "STYLE=1, HIDDEN_LINES=1 & z[6, 3] = !values.f_nan|mesh|30"
  "STYLE=3 & z[1, 4] = !values.f_nan|ruled_xz|33"
  "STYLE=4 & z[1, 4] = !values.f_nan|ruled_yz|33"
  "STYLE=0, THICK=3 & z[3, 2] = !values.f_nan & z[0, 5] = !values.f_nan|points|19,40"
  "STYLE=0, THICK=3, HIDDEN_LINES=1 & z[7, 0] = !values.f_nan|points|7"
  "STYLE=5 & z[0, 0] = !values.f_nan & z[3, 2] = !values.f_nan & z[4, 2] = !values.f_nan & z[6, 4] = !values.f_nan|lego_wire|0,19,20,38"
  "STYLE=6 & z[0, 0] = !values.f_nan|lego|0"
  "STYLE=6, SHOW_SKIRT=1, SKIRT=-1 & z[4, 3] = !values.f_nan|lego|28"
  "STYLE=6, EXTENDED_LEGO=1 & z[2, 2] = !values.f_nan|lego_ext|18"
)
for c in "${cases[@]}"; do
  IFS='|' read -r kw q holes extra <<<"$c"
  surf="${kw%% & *}" change="${kw#* & }"
  [ -n "$extra" ] && surf="$surf, $extra"
  out=$(session "$top & $grid & $change" "s = OBJ_NEW('KWOgrSurface', z, COLOR=[255,200,0], $surf) & m->Add, s & $save")
  reject "$kw: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
  res=$(/usr/bin/python3 "$chk" img.raw $W $H $RECT "$q" 8 6 "$holes") || fail "$kw ($q): $res"
done

# No valid node at all, in every style with a skirt: nothing drawn, and no
# floating-point complaint from the geometry (the lego bottom is then the
# largest double).
out=$(session "$top & z = replicate(!values.f_nan, 4, 3) & s = OBJ_NEW('KWOgrSurface', z, /SHOW_SKIRT, COLOR=[255,200,0]) & m->Add, s" \
  "for st = 0, 6 do begin & s->SetProperty, STYLE=st & b->Draw, v & endfor" "s->SetProperty, USE_TRIANGLES=1, STYLE=2 & $save")
reject "no valid node: no message" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
res=$(/usr/bin/python3 "$chk" img.raw $W $H $RECT at "1,1,0;3,2,0") || fail "no valid node draws nothing: $res"

# Drawn twice (the second draw from the caches) and after a style change.
session "$top & $grid & s = OBJ_NEW('KWOgrSurface', z, STYLE=1, COLOR=[255,200,0]) & m->Add, s & b->Draw, v & $save" >/dev/null
res=$(/usr/bin/python3 "$chk" img.raw $W $H $RECT mesh 8 6 -) || fail "second draw: $res"
session "$top & $grid & s = OBJ_NEW('KWOgrSurface', z, STYLE=1, COLOR=[255,200,0]) & m->Add, s & b->Draw, v & s->SetProperty, STYLE=2 & $save" >/dev/null
res=$(/usr/bin/python3 "$chk" img.raw $W $H $RECT filled 8 6 -) || fail "style change rebuilds: $res"

# From the side (the model turned -90 degrees about x: screen y is z, the
# first row nearest): z between 1 and 2, SKIRT=0. The skirt fills the band
# from 0 to 1 below the surface; without it the band is empty.
side="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$W,$H]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[${RECT// /,}], COLOR=[0,0,0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Rotate, [1,0,0], -90"
sgrid="z = 1 + findgen(8, 6) / 47. & y = findgen(6) * 0.15 & x = findgen(8)"
band="1,0.5,1;3.5,0.5,1;6,0.5,1;3.5,-0.5,0;3.5,2.5,0"
for style in 1 2; do
  session "$side & $sgrid & s = OBJ_NEW('KWOgrSurface', z, x, y, STYLE=$style, COLOR=[255,200,0], /SHOW_SKIRT, SKIRT=0) & m->Add, s & $save" >/dev/null
  if [ $style = 2 ]; then
    res=$(/usr/bin/python3 "$chk" img.raw $W $H $RECT at "$band") || fail "filled skirt below the surface: $res"
  else
    # A wire skirt: its bottom edge at 0 and its end verticals, not its inside.
    res=$(/usr/bin/python3 "$chk" img.raw $W $H $RECT at "3.5,0,1;0,0.5,1;7,0.5,1;3.5,0.5,0") ||
      fail "wire skirt edges: $res"
  fi
done
session "$side & $sgrid & s = OBJ_NEW('KWOgrSurface', z, x, y, STYLE=2, COLOR=[255,200,0]) & m->Add, s & $save" >/dev/null
res=$(/usr/bin/python3 "$chk" img.raw $W $H $RECT at "3.5,0.5,0;1,0.5,0") || fail "no skirt, empty band: $res"

# Hidden lines: a near wall from row 0 (z 3) down to row 1 (z 0), the back
# row at z 1 behind it. Its row line shows between the columns only
# without HIDDEN_LINES.
hgrid="z = fltarr(8, 3) & z[*, 0] = 3 & z[*, 2] = 1 & y = [0, 0.3, 0.6] & x = findgen(8)"
for hl in 0 1; do
  session "$side & $hgrid & s = OBJ_NEW('KWOgrSurface', z, x, y, STYLE=1, HIDDEN_LINES=$hl, COLOR=[255,200,0]) & m->Add, s & $save" >/dev/null
  want=$((1 - hl))
  res=$(/usr/bin/python3 "$chk" img.raw $W $H $RECT at "2.5,1,$want;5.5,1,$want;2.5,3,1") ||
    fail "HIDDEN_LINES=$hl, the back row behind the wall: $res"
done
finish

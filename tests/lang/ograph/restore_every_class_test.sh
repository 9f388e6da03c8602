#!/usr/bin/env bash
# Every object-graphics class saved in one session and restored in a fresh
# one: nothing of the saving process comes back (its addresses are written
# as 0), the restored objects pass RESTORE's checks, draw into a buffer
# (some also into vector writers) and are destroyed without a trace. The
# printer prints through stub CUPS clients.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/lpstub.sh"
export STUB_DEST=kwostub
cd "$work"
unset DISPLAY WAYLAND_DISPLAY

view="pic = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1, -1, 2, 2], COLOR=[250, 250, 250]) & top = OBJ_NEW('KWOgrModel') & pic->Add, top"
# name | statements leaving the saved objects in o and pic (pic is drawn)
# | v when vector writers draw it too
cases=(
  "plot|o = OBJ_NEW('KWOgrPlot', findgen(10)/10, sin(findgen(10))/2, SYMBOL=OBJ_NEW('KWOgrSymbol', 2), VERT_COLORS=[[255, 0, 0], [0, 255, 0]], COLOR=[0, 0, 0]) & $view & top->Add, o|v"
  "plot shared data|o = OBJ_NEW('KWOgrPlot', findgen(5)/5, findgen(5)/5) & p2 = OBJ_NEW('KWOgrPlot', SHARE_DATA=o, COLOR=[255, 0, 0]) & $view & top->Add, [o, p2]|"
  "polyline|o = OBJ_NEW('KWOgrPolyline', [[-0.8, -0.8, 0], [0.8, 0.8, 0], [0.8, -0.8, 0]], POLYLINES=[3, 0, 1, 2], LABEL_OBJECTS=OBJ_NEW('KWOgrText', 'a'), LABEL_POLYLINES=[0], COLOR=[200, 0, 0], THICK=2) & $view & top->Add, o|v"
  "polygon|o = OBJ_NEW('KWOgrPolygon', [-0.5, 0.5, 0.5, -0.5], [-0.5, -0.5, 0.5, 0.5], POLYGONS=[4, 0, 1, 2, 3], FILL_PATTERN=OBJ_NEW('KWOgrPattern', 1), COLOR=[0, 0, 255]) & $view & top->Add, o|v"
  "polygon textured|o = OBJ_NEW('KWOgrPolygon', [-0.5, 0.5, 0.5, -0.5], [-0.5, -0.5, 0.5, 0.5], TEXTURE_MAP=OBJ_NEW('KWOgrImage', bindgen(3, 4, 4) * 20b), TEXTURE_COORD=[[0, 0], [1, 0], [1, 1], [0, 1]], COLOR=[255, 255, 255]) & $view & top->Add, o|"
  "surface|o = OBJ_NEW('KWOgrSurface', findgen(6, 5) / 30, STYLE=2, COLOR=[0, 200, 0]) & $view & top->Add, o & top->Translate, -0.3, -0.3, 0|v"
  "image palette|o = OBJ_NEW('KWOgrImage', bindgen(4, 3) * 20b, PALETTE=OBJ_NEW('KWOgrPalette', bindgen(256), 255b - bindgen(256), bindgen(256)), DIMENSIONS=[1, 1], LOCATION=[-0.5, -0.5]) & $view & top->Add, o|v"
  "text font|o = OBJ_NEW('KWOgrText', ['one', 'two'], LOCATIONS=[[-0.5, 0], [0, 0.5]], FONT=OBJ_NEW('KWOgrFont', SIZE=9), FILL_COLOR=[1, 2, 3], COLOR=[0, 0, 0]) & $view & top->Add, o|v"
  "axis|o = OBJ_NEW('KWOgrAxis', 0, RANGE=[-1, 1], TITLE=OBJ_NEW('KWOgrText', 'x'), MAJOR=3, COLOR=[0, 0, 0]) & $view & top->Add, o|v"
  "contour|o = OBJ_NEW('KWOgrContour', findgen(8, 8) / 64, N_LEVELS=4, C_LABEL_SHOW=1, GEOMX=findgen(8) / 8 - 0.5, GEOMY=findgen(8) / 8 - 0.5, COLOR=[0, 0, 0]) & $view & top->Add, o|v"
  "contour filled|o = OBJ_NEW('KWOgrContour', findgen(8, 8) / 64, N_LEVELS=3, /FILL, GEOMX=findgen(8) / 8 - 0.5, GEOMY=findgen(8) / 8 - 0.5, C_COLOR=[[255, 0, 0], [0, 255, 0], [0, 0, 255]]) & $view & top->Add, o|"
  "volume|o = OBJ_NEW('KWOgrVolume', bindgen(6, 6, 6), HINTS=1) & $view & top->Add, o & top->Scale, 0.1, 0.1, 0.1|"
  "light|o = OBJ_NEW('KWOgrLight', TYPE=1, LOCATION=[0, 0, 1]) & $view & top->Add, [o, OBJ_NEW('KWOgrPolygon', [-0.5, 0.5, 0], [-0.5, -0.5, 0.5], COLOR=[200, 100, 0])]|"
  "roi|o = OBJ_NEW('KWOgrROI', [-0.5, 0.5, 0.5], [-0.5, -0.5, 0.5], COLOR=[255, 0, 255], STYLE=2, SYMBOL=OBJ_NEW('KWOgrSymbol', 3)) & $view & top->Add, o|v"
  "roi group|o = OBJ_NEW('KWOgrROIGroup', COLOR=[0, 0, 0]) & o->Add, OBJ_NEW('KWOgrROI', [-0.5, 0.5, 0], [-0.5, -0.5, 0.5], STYLE=2) & o->Add, OBJ_NEW('KWOgrROI', [0, 0.2, 0.2], [0, 0, 0.2], STYLE=2) & $view & top->Add, o|"
  "shader|o = OBJ_NEW('KWOgrShader') & $view & top->Add, OBJ_NEW('KWOgrPolygon', [-0.5, 0.5, 0], [-0.5, -0.5, 0.5], COLOR=[9, 9, 9], SHADER=o)|"
  "filter chain|o = OBJ_NEW('KWOgrFilterChain') & $view & top->Add, OBJ_NEW('KWOgrImage', bindgen(4, 4), SHADER=o, DIMENSIONS=[1, 1])|"
  "symbol of a model|sm = OBJ_NEW('KWOgrModel') & sm->Add, OBJ_NEW('KWOgrPolyline', [-1, 1], [0, 0]) & o = OBJ_NEW('KWOgrSymbol', sm, SIZE=0.1) & $view & top->Add, OBJ_NEW('KWOgrPlot', [0, 0.5], [0, 0.5], SYMBOL=o)|"
  "model tree alias|o = OBJ_NEW('KWOgrModel', NAME='a') & c = OBJ_NEW('KWOgrModel') & o->Add, c & c->Add, OBJ_NEW('KWOgrPolygon', [-0.3, 0.3, 0], [-0.3, -0.3, 0.4], COLOR=[255, 0, 0]) & o->Add, c, /ALIAS & o->SetProperty, CLIP_PLANES=[0, 0, 1, 1] & $view & top->Add, o|v"
  "tessellator|o = OBJ_NEW('KWOgrTessellator') & o->AddPolygon, [0, 1, 1, 0], [0, 0, 1, 1] & $view & top->Add, OBJ_NEW('KWOgrPolygon', [-0.5, 0.5, 0], [-0.5, -0.5, 0.5])|"
  "view group scene|o = OBJ_NEW('KWOgrScene') & g = OBJ_NEW('KWOgrViewGroup') & o->Add, g & $view & g->Add, pic & top->Add, OBJ_NEW('KWOgrPolygon', [-0.5, 0.5, 0], [-0.5, -0.5, 0.5], COLOR=[0, 90, 0]) & pic = o|"
)
# name | statements leaving a destination in o | what the restored one needs first
dests=(
  "buffer|o = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[24, 24])"
  "clipboard|o = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[24, 24])"
  "pdf|o = OBJ_NEW('KWOgrPDF') & o->AddPage|o->AddPage"
  "vrml|o = OBJ_NEW('KWOgrVRML', FILENAME='$work/restored.wrl')"
  "window|o = OBJ_NEW('KWOgrWindow', DIMENSIONS=[24, 24])"
  "printer|o = OBJ_NEW('KWOgrPrinter')"
)

n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name build vec <<<"$c"
  n=$((n + 1))
  out=$(session "$build" "save, o, pic, filename='c$n.sav' & print, 'saved'")
  expect "$name: saved" "^saved$" "$out"
  reject "$name: first session without error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
  draws="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[24, 24]) & b->Draw, pic & b->GetProperty, IMAGE_DATA=img & print, 'drawn', n_elements(img)"
  if [ "$vec" = v ]; then
    draws="$draws & e = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[24, 24]) & e->Draw, pic, FILENAME='c$n.eps', /VECTOR, /POSTSCRIPT & p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, pic & p->Save, 'c$n.pdf' & obj_destroy, [e, p] & print, 'vector'"
  fi
  out=$(session "restore, 'c$n.sav'" "print, 'restored', obj_valid(o), obj_valid(pic)" "$draws" \
    "obj_destroy, obj_valid() & heap_gc & help, /heap")
  reject "$name: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
  expect "$name: restored" "^restored +1 +1$" "$out"
  expect "$name: drawn" "^drawn +1728$" "$out"
  [ "$vec" = v ] && expect "$name: vector output" "^vector$" "$out"
  expect "$name: nothing left" "# Pointer: 0" "$out"
done

for c in "${dests[@]}"; do
  IFS='|' read -r name build first <<<"$c"
  n=$((n + 1))
  out=$(session "$build" "save, o, filename='d$n.sav' & print, 'saved'")
  expect "$name: saved" "^saved$" "$out"
  out=$(session "restore, 'd$n.sav'" "${first:-}" "$view & top->Add, OBJ_NEW('KWOgrPolygon', [-0.5, 0.5, 0], [-0.5, -0.5, 0.5], COLOR=[0, 0, 200])" \
    "o->Draw, pic & print, 'drawn'" "o->Draw, pic & print, 'again'" "obj_destroy, [o, pic] & heap_gc & help, /heap")
  reject "$name: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
  expect "$name: drawn" "^drawn$" "$out"
  expect "$name: drawn again" "^again$" "$out"
  expect "$name: nothing left" "# Pointer: 0" "$out"
done

# The saving process's addresses are not in the file: a plot's line record
# (its address read through a subclass) and every session tag are written
# as 0.
mkdir -p lib
printf '%s\n' 'function kwoplotpeek::line' '  return, self.linedata' 'end' 'pro kwoplotpeek__define' \
  '  s = {kwoplotpeek, inherits KWOgrPlot}' 'end' >lib/kwoplotpeek__define.pro
out=$(KWO_PATH="$work/lib:<KWO_DEFAULT>" session "v = OBJ_NEW('KWOgrView') & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, OBJ_NEW('kwoplotpeek', findgen(10), findgen(10))" \
  "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20, 20]) & b->Draw, v & p = m->Get() & print, 'line', p->line(), format='(a, z16.16)'" \
  "save, v, b, filename='plot.sav' & print, 'saved'")
expect "addresses: saved" "^saved$" "$out"
line=$(sed -n 's/^line//p' <<<"$out")
[ -n "$line" ] && [ "$line" != 0000000000000000 ] || fail "addresses: the live plot has no line record ($line)"
/usr/bin/python3 -c 'import sys; sys.exit(bytes.fromhex(sys.argv[2]) in open(sys.argv[1], "rb").read())' plot.sav "$line" ||
  fail "addresses: the line record's address is in the file"
# The restored plot draws at once, inside its tree (its settle step used to
# clear the mark the address was cleared by).
out=$(KWO_PATH="$work/lib:<KWO_DEFAULT>" session "restore, 'plot.sav'" "n = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[20, 20]) & n->Draw, v & b->Draw, v & print, 'drawn'")
expect "addresses: restored plot draws" "^drawn$" "$out"
reject "addresses: no error" "^% " "$(grep -v -e "Error initializing graphics device" -e "Compiled module" <<<"$out")"
finish

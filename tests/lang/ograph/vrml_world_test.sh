#!/usr/bin/env bash
# A view written as a VRML 2.0 world: the file an outside VRML reader loads,
# its nodes checked against the scene (transforms, lights, colours, shapes,
# image texture, background and viewpoint), the destination's refusals, a
# file that cannot be opened, and a destination restored from a save file.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

scene="v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1,-1,2,2], COLOR=[0,0,64]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
scene+=" & m->Add, OBJ_NEW('KWOgrLight', TYPE=1, LOCATION=[1,2,3], COLOR=[255,128,0])"
scene+=" & m->Add, OBJ_NEW('KWOgrPolygon', [[-0.5,-0.5,0],[0.5,-0.5,0],[0,0.5,0]], VERT_COLORS=[[255,0,0],[0,255,0],[0,0,255]], SHADING=1)"
scene+=" & m->Add, OBJ_NEW('KWOgrPolyline', [[-0.8,-0.8],[0.8,0.8],[0.8,-0.8]], COLOR=[0,255,0])"
scene+=" & img = bytarr(3, 4, 2) & img[0, *, *] = 200 & img[1, 1, 0] = 7 & m->Add, OBJ_NEW('KWOgrImage', img, LOCATION=[-1,-1], DIMENSIONS=[0.5,0.25])"
scene+=" & m->Translate, 0.25, 0.5, 0 & m->Rotate, [0,0,1], 90"
out=$(session "$scene" "w = OBJ_NEW('KWOgrVRML', FILENAME='w.wrl', WORLDTITLE='a \"q\" \\ b', WORLDINFO='made here')" \
  "w->Draw, v" "print, 'drawn'" "w->GetProperty, FILENAME=f, WORLDTITLE=t, DIMENSIONS=d, SCREEN_DIMENSIONS=s, UNITS=u" \
  "print, f, ' ', t, ' ', d, s, u")
expect "draw finished" "^drawn$" "$out"
expect "properties" "w.wrl a \"q\" \\\\ b +640\.0* +480\.0* +1600\.0* +1200\.0* +0 *$" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
[ -s w.wrl ] || fail "no world file"
tovrmlx3d w.wrl --encoding=xml >w.x3d 2>w.err || fail "the VRML reader refused the file: $(head -5 w.err)"

res=$(/usr/bin/python3 - w.wrl <<'PY'
import math, re, sys
text = open(sys.argv[1]).read()
bad = []
def need(cond, what):
    if not cond: bad.append(what)
lines = text.split("\n")
need(lines[0] == "#VRML V2.0 utf8", "header")
need('\ttitle "a \\"q\\" \\\\ b"' in lines, "title escaped")
need('\tinfo [ "made here" ]' in lines, "info")
# The eye at z 4 moves the world, then the model's translation and rotation.
need("\ttranslation -0.000000 -0.000000 -4.000000" in lines or "\ttranslation 0.000000 0.000000 -4.000000" in lines, "eye")
# Rotating after translating turns the translation too: (0.25, 0.5) to (-0.5, 0.25).
need(text.count("\ttranslation -0.500000 0.250000 0.000000\n") == 2, "model translation in the light and shape passes")
need(text.count("\trotation 0.000000 0.000000 1.000000 1.570796\n") == 2, "model rotation")
need(text.count("PointLight {") == 1, "one point light")
need("\tcolor 1.0000 0.5020 0.0000\n\tlocation 1.000000 2.000000 3.000000\n" in text, "light colour and place")
# Vertex colours of the face set, one per vertex.
face = text[text.index("IndexedFaceSet"):]
need("\t\t\t1.0000 0.0000 0.0000,\n\t\t\t0.0000 1.0000 0.0000,\n\t\t\t0.0000 0.0000 1.0000,\n" in face, "vertex colours")
need(re.search(r"coordIndex \[\n\t\t\t0,1,2,-1,", face) is not None, "face indices")
# The polyline: a line set of the current colour.
need("\t\t\tdiffuseColor 0.0000 1.0000 0.0000\n\t\t\temissiveColor 0.0000 1.0000 0.0000\n" in text, "line colour")
# The image as a pixel texture of 4 x 2 RGB pixels in memory order.
m = re.search(r"image 4 2 3\n((?: 0x[0-9A-F]{6}\n?)+)", text)
need(m is not None, "pixel texture")
if m:
    px = m.group(1).split()
    need(px[0] == "0xC80000" and px[1] == "0xC80700" and len(px) == 8, "texture pixels %s" % px[:3])
need("\t\t\t-1.000000 -1.000000 0.000000\n\t\t\t-0.500000 -1.000000 0.000000\n" in text, "image corners")
need("\tgroundColor [ 0.0000 0.0000 0.2510 ] \n" in text, "background is the view colour")
fov = float(re.search(r"fieldOfView ([0-9.]+)", text).group(1))
need(abs(fov - 2 * math.atan(0.25)) < 1e-5, "field of view %g" % fov)
need(text.count("Transform {") == text.count("] }"), "every Transform closed")
need(text.rstrip().endswith("ROUTE KWO_VIEW.isBound TO KWO_NAVIGATION.set_bind"), "routes last")
print("; ".join(bad) if bad else "ok")
PY
)
same "$res" "ok" "world file"

# A second draw truncates the file: the same bytes again.
cp w.wrl first.wrl
session "$scene" "w = OBJ_NEW('KWOgrVRML', FILENAME='w.wrl', WORLDTITLE='a \"q\" \\ b', WORLDINFO='made here')" "w->Draw, v" "w->Draw, v" >/dev/null
cmp -s w.wrl first.wrl || fail "a second draw did not replace the file"

# Refusals and errors: each leaves the session going.
cases=(
  "w = OBJ_NEW('KWOgrVRML', DIMENSIONS=[0,100])|Width and Height must be greater than zero"
  "w = OBJ_NEW('KWOgrVRML', UNITS=4)|Illegal keyword value for UNITS"
  "w = OBJ_NEW('KWOgrVRML') & w->SetProperty, DIMENSIONS=[2000,100]|VRML DIMENSION\[0\] exceeds maximum"
  "w = OBJ_NEW('KWOgrVRML') & w->Draw, OBJ_NEW('KWOgrScene')|should be of class type KWOgrView"
  "w = OBJ_NEW('KWOgrVRML') & w->Draw|GRAPHICS_TREE property must be set"
  "w = OBJ_NEW('KWOgrVRML') & w->Erase|Erase not allowed on KWOgrVRML devices"
  "w = OBJ_NEW('KWOgrVRML') & x = w->Read()|Read not allowed on KWOgrVRML devices"
  "w = OBJ_NEW('KWOgrVRML') & x = w->Select(v, [1,1])|Select not allowed on KWOgrVRML devices"
  "w = OBJ_NEW('KWOgrVRML') & x = w->PickData(v, m, [1,1], xyz)|PickData not allowed on KWOgrVRML devices"
  "w = OBJ_NEW('KWOgrVRML') & x = w->QueryRequiredTiles(v, m)|QueryRequiredTiles not allowed on KWOgrVRML devices"
  "w = OBJ_NEW('KWOgrVRML', FILENAME='no/such/dir/w.wrl') & w->Draw, v|(No such file|Unable to open)"
)
for c in "${cases[@]}"; do
  IFS='|' read -r stmt want <<<"$c"
  out=$(session "$scene" "$stmt" "print, 'goes on'")
  expect "$stmt" "$want" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
  expect "$stmt: session goes on" "^goes on$" "$out"
done
out=$(session "w = OBJ_NEW('KWOgrVRML') & w->SetProperty, DIMENSIONS=[2000,100]" "w->GetProperty, DIMENSIONS=d & print, 'dims', d")
expect "clamped to the largest drawable" "^dims +1600\.0* +100\.0*$" "$out"

# Saved and restored: the first use makes the device again.
session "$scene" "w = OBJ_NEW('KWOgrVRML', FILENAME='r.wrl', DIMENSIONS=[320,200])" "save, w, v, filename='w.sav'" >/dev/null
out=$(session "restore, 'w.sav'" "w->GetProperty, DIMENSIONS=d & print, 'dims', d" "w->Draw, v" "print, 'restored draw'")
expect "restored dimensions" "^dims +320\.0* +200\.0*$" "$out"
expect "restored draw" "^restored draw$" "$out"
grep -q "^DEF KWO_VIEW Viewpoint" r.wrl || fail "restored destination wrote no world"
finish

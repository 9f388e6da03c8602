#!/usr/bin/env bash
# The three forms of a volume's draw: the outline at QUALITY 0 (nine edges
# in AMBIENT, the x, y and z edges from vertex 0 in red, green and blue, no
# cast), the named box faces while picking (SELECT), and the cast at medium
# quality with the x and y steps doubled. Lighting: directional lights under
# the view shade the samples, the table reads the first nine lights (eleven
# give the picture of nine), no light leaves the samples unlit.
. "$(dirname "$0")/../../lib/testlib.sh"
cd "$work"

scene="seed = 9L & d = byte(randomu(seed, 16, 14, 12) * 200) + 20b & d = byte(smooth(float(d), 5))
m = OBJ_NEW('KWOgrModel') & vol = OBJ_NEW('KWOgrVolume', d, AMBIENT=[200,100,50]) & m->Add, vol
m->Translate, -8, -7, -6 & m->Scale, 0.08, 0.08, 0.08 & m->Rotate, [1,0,0], 25 & m->Rotate, [0,1,0], -30
v = OBJ_NEW('KWOgrView', COLOR=[0,0,0]) & v->Add, m & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[120,100])"
count="function_count = 0"
run() { session "$scene" "$@" | grep -v 'Error initializing graphics device'; }

out=$(run "b->SetProperty, QUALITY=0 & b->Draw, v & b->GetProperty, IMAGE_DATA=i" \
  "c = reform(long(i[0,*,*]) * 65536 + long(i[1,*,*]) * 256 + i[2,*,*])" \
  "print, 'outline', total(c eq 'FF0000'x) gt 3, total(c eq '00FF00'x) gt 3, total(c eq '0000FF'x) gt 3, total(c eq 'C86432'x) gt 20, total(c ne 0 and c ne 'FF0000'x and c ne '00FF00'x and c ne '0000FF'x and c ne 'C86432'x)")
reject "outline: no error" "^% " "$out"
expect "outline: axis colours and AMBIENT edges, nothing else" "^outline +1 +1 +1 +1 +0\.0+$" "$out"

out=$(run "b->Draw, v & s = b->Select(v, [60, 50]) & print, 'hit', obj_valid(s[0]) ? s[0] eq vol : 0" \
  "s = b->Select(v, [2, 2]) & print, 'miss', obj_valid(s[0])")
reject "select: no error" "^% " "$out"
expect "select inside the box" "^hit +1$" "$out"
expect "select outside the box" "^miss +0$" "$out"

out=$(run "b->SetProperty, QUALITY=1 & b->Draw, v & b->GetProperty, IMAGE_DATA=medium" \
  "b->SetProperty, QUALITY=2 & vol->SetProperty, RENDER_STEP=[2,2,1] & b->Draw, v & b->GetProperty, IMAGE_DATA=stepped" \
  "vol->SetProperty, RENDER_STEP=[1,1,1] & b->Draw, v & b->GetProperty, IMAGE_DATA=high" \
  "print, 'medium', array_equal(medium, stepped), array_equal(medium, high), total(high ne 0) gt 1000")
reject "quality: no error" "^% " "$out"
expect "medium quality doubles the steps" "^medium +1 +0 +1$" "$out"

lights="for k = 0, 10 do m->Add, OBJ_NEW('KWOgrLight', TYPE=2, DIRECTION=[cos(k*0.5), sin(k*0.5), 1], COLOR=[255, 25*k, 0], INTENSITY=0.3)"
out=$(run "vol->SetProperty, /LIGHTING_MODEL, AMBIENT=[60,60,60], RGB_TABLE0=bytarr(256,3)+200b" \
  "b->Draw, v & b->GetProperty, IMAGE_DATA=unlit" \
  "$lights & b->Draw, v & b->GetProperty, IMAGE_DATA=eleven" \
  "m->Remove, position=m->Count()-1 & m->Remove, position=m->Count()-1 & b->Draw, v & b->GetProperty, IMAGE_DATA=nine" \
  "m->Remove, position=m->Count()-1 & b->Draw, v & b->GetProperty, IMAGE_DATA=eight" \
  "(m->Get(position=1))->SetProperty, /HIDE & b->Draw, v & b->GetProperty, IMAGE_DATA=hidden" \
  "print, 'lights', array_equal(eleven, nine), array_equal(nine, eight), array_equal(unlit, nine), array_equal(hidden, eight), total(abs(fix(nine[0,*,*]) - nine[1,*,*])) gt 0")
reject "lights: no error" "^% " "$out"
expect "eleven lights give the picture of nine; lights shade; hidden lights do not" "^lights +1 +0 +0 +0 +1$" "$out"

# A graphic clip plane reaches the caster in voxel coordinates, and the
# device's planes and depth test come back for what is drawn after it.
out=$(run "vol->SetProperty, CLIP_PLANES=[-1, 0, 0, 7.5] & m->Add, OBJ_NEW('KWOgrPolygon', [-1,1,1,-1]*2, [-1,-1,1,1]*2, [0.9,0.9,0.9,0.9], COLOR=[0,0,255], CLIP_PLANES=[0,-1,0,0])" \
  "b->Draw, v & b->GetProperty, IMAGE_DATA=i" "vol->SetProperty, CLIP_PLANES=0 & b->Draw, v & b->GetProperty, IMAGE_DATA=whole" \
  "blue = reform(i[2,*,*] eq 255 and i[0,*,*] eq 0) & grey = reform(i[0,*,*] ne 0 and i[0,*,*] eq i[1,*,*])" \
  "print, 'clip', total(blue) gt 100, total(blue[*, 60:*]) eq 0, total(grey) gt 50, total(grey) lt total(reform(whole[0,*,*] ne 0 and whole[0,*,*] eq whole[1,*,*]))")
reject "clip planes: no error" "^% " "$out"
expect "clip planes: the volume is cut, the polygon keeps its own plane" "^clip +1 +1 +1 +1$" "$out"

# Values at the edges of what is accepted draw without harm.
for set in "vol->SetProperty, RENDER_STEP=[1e30, 1, 1]" "vol->SetProperty, RENDER_STEP=[3, 1e30, 1e30]" \
           "vol->SetProperty, /LIGHTING_MODEL, AMBIENT=[!values.f_nan, -1e30, 1e30] & m->Add, OBJ_NEW('KWOgrLight', TYPE=2)" \
           "vol->SetProperty, DEPTH_CUE=[!values.f_nan, 1]" \
           "vol->SetProperty, CUTTING_PLANES=[0, 0, 0, -1]" "vol->SetProperty, CUTTING_PLANES=[!values.f_nan, 0, 0, 1]"; do
  out=$(run "$set & b->Draw, v" "print, 'after'")
  expect "$set: session goes on" "^after" "$out"
  # NaN settings may report their arithmetic, nothing else
  reject "$set: no error" "^% ([^P]|P[^r])" "$out"
done

# An indexed destination blends, dithers and draws the colour table's
# colours (volume_indexed_test.sh checks the indices); the session goes on.
out=$(run "p = OBJ_NEW('KWOgrPalette') & p->LoadCT, 0 & bi = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[40,30], COLOR_MODEL=1, PALETTE=p)" \
  "v->SetProperty, COLOR=0 & bi->Draw, v" "print, 'after indexed'")
expect "indexed destination: session goes on" "^after indexed" "$out"
reject "indexed destination: nothing but the renderer's word" "^% (Program caused|.*Internal error|.*Temporary)" "$out"
finish

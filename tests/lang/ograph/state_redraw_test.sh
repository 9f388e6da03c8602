#!/usr/bin/env bash
# A destination kept between frames draws every frame alike: scenes of a lit
# surface (each STYLE, shading, bottom colour, materials, texture, vertex
# colours, each light type) with lit polygons drawn before and after it are
# drawn three times into one buffer; every frame must equal the first, and
# the first a fresh buffer's. A 2-D polygon sends no normals, so it is the
# one that shows any normal left behind by the surface of the last frame.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

cat > state_scene.pro <<'PRO'
; c: light type, shading, bottom colour, materials, texture, vertex colours,
; and where the polygons go (bit 0: 3-D before, 1: 3-D after, 2: 2-D before,
; 3: 2-D after).
function state_scene, style, c
  v = OBJ_NEW('KWOgrView', COLOR=[0,0,0], VIEWPLANE_RECT=[-1,-1,2,2], ZCLIP=[2,-2])
  m = OBJ_NEW('KWOgrModel')
  v->Add, m
  m->Add, OBJ_NEW('KWOgrLight', TYPE=c.light, LOCATION=[0.5,0.8,1.5], DIRECTION=[-0.3,-0.5,-1], CONEANGLE=90)
  m->Add, OBJ_NEW('KWOgrLight', TYPE=0, INTENSITY=0.3)
  x = findgen(16) / 7.5 - 1
  z = (x # replicate(1.0, 16))^2 * 0.3 + (replicate(1.0, 16) # x) * 0.2
  s = OBJ_NEW('KWOgrSurface', z, x, x, STYLE=style, COLOR=[200,100,50], SHADING=c.shading)
  if c.bottom then s->SetProperty, BOTTOM=[0,0,255]
  if c.material then s->SetProperty, AMBIENT=[10,200,10], SPECULAR=[255,0,0], EMISSION=[0,0,90], SHININESS=80
  if c.texture then s->SetProperty, TEXTURE_MAP=OBJ_NEW('KWOgrImage', byte((lindgen(3, 8, 8) * 37) mod 256))
  if c.vertcolors then s->SetProperty, VERT_COLORS=byte((lindgen(3, 256) * 11) mod 256)
  p3 = [[-0.9,-0.9,0.5], [0.9,-0.9,0.4], [0.0,0.8,0.6]]
  p2 = [[-0.8,0.9], [0.0,-0.6], [0.8,0.9]]
  if (c.polys and 1) ne 0 then m->Add, OBJ_NEW('KWOgrPolygon', p3, COLOR=[50,200,100])
  if (c.polys and 4) ne 0 then m->Add, OBJ_NEW('KWOgrPolygon', p2, COLOR=[90,90,220])
  m->Add, s
  if (c.polys and 2) ne 0 then m->Add, OBJ_NEW('KWOgrPolygon', p3 * 0.7, COLOR=[220,220,60], SHADING=1)
  if (c.polys and 8) ne 0 then m->Add, OBJ_NEW('KWOgrPolygon', p2 * 0.6, COLOR=[200,60,200])
  m->Rotate, [1,0,0], -30
  m->Rotate, [0,1,0], 20
  return, v
end
PRO

cat > state_frames.pro <<'PRO'
; Every row of the table under every surface style: three frames into one
; buffer, then a fresh buffer; prints one line per frame that differs.
pro state_frames
  base = {light:2, shading:0, bottom:0, material:0, texture:0, vertcolors:0, polys:15}
  rows = replicate(base, 12)
  rows[1].shading = 1
  rows[2].light = 1
  rows[3].light = 3
  rows[4].light = 0
  rows[5].bottom = 1
  rows[6].material = 1
  rows[7].texture = 1
  rows[8].vertcolors = 1
  rows[9].polys = 4
  rows[10].polys = 8
  rows[10].shading = 1
  rows[11].texture = 1 & rows[11].shading = 1 & rows[11].material = 1 & rows[11].bottom = 1
  n = 0L
  for r = 0, n_elements(rows) - 1 do for style = 0, 6 do begin
    v = state_scene(style, rows[r])
    b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[160, 120])
    b->Draw, v
    b->GetProperty, IMAGE_DATA=first
    for k = 2, 3 do begin
      b->Draw, v
      b->GetProperty, IMAGE_DATA=again
      if ~array_equal(again, first) then print, 'MISMATCH row', r, ' style', style, ' frame', k, ' pixels', total(total(again ne first, 1) gt 0)
    endfor
    f = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[160, 120])
    f->Draw, v
    f->GetProperty, IMAGE_DATA=fresh
    if ~array_equal(fresh, first) then print, 'MISMATCH row', r, ' style', style, ' fresh buffer'
    ; a scene that draws nothing would pass by accident
    if total(total(first, 1) gt 0) lt 500 then print, 'MISMATCH row', r, ' style', style, ' nearly empty'
    OBJ_DESTROY, [b, f, v]
    n++
  endfor
  print, 'scenes', n
end
PRO

out=$(session "state_frames")
reject "no mismatch" "MISMATCH" "$out"
expect "every scene drawn" "scenes +84" "$out"
reject "no error" "^% " "$(grep -v 'Error initializing graphics device\|Compiled module\|Loaded DLM' <<<"$out")"
finish

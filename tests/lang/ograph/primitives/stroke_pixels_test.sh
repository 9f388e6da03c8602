#!/usr/bin/env bash
# Wide and long dashed polylines drawn as stroked meshes into a buffer whose
# view maps world units to pixels: the covered pixels against the union of
# each segment's rectangle with square caps and mitred joints (NumPy), the
# dash lengths of LINESTYLE along a many-vertex line, the mesh kept through
# small zooms and pans and rebuilt after a larger zoom, and the OpenGL lines
# that KWO_DISABLE_STROKED_LINES asks for.
. "$(dirname "$0")/../../lib/testlib.sh"
check="$(cd "$(dirname "$0")" && pwd)/stroke_check.py"
cd "$work"

# At RESOLUTION 0.00125 cm a point is 28.22 pixels: THICK=10 is 282 pixels,
# wider than OpenGL's widest aliased line, so the line is stroked.
W=1000 H=900 WIDE=282
scene() { echo "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$1, $2], RESOLUTION=[$3, $3]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, $1, $2], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"; }
save() { echo "b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, '$1.raw' & writeu, u, img & free_lun, u"; }
xy() { # "x0,y0,x1,y1,..." -> "[x0, x1, ...], [y0, y1, ...]"
  /usr/bin/python3 -c "import sys; v=sys.argv[1].split(','); print('[' + ', '.join(v[0::2]) + '], [' + ', '.join(v[1::2]) + ']')" "$1"
}

# name|points|extra keywords|closed
wide=(
  "single|200.5,200.5,700.5,600.5||"
  "right_angle|200.5,200.5,500.5,200.5,500.5,450.5||"
  "obtuse|150.5,300.5,500.5,300.5,800.5,650.5||"
  "sixty|150.5,200.5,700.5,200.5,400.5,719.6||"
  "zigzag|150.5,250.5,450.5,250.5,450.5,600.5,800.5,600.5||"
  "closed|300.5,300.5,700.5,300.5,700.5,600.5,300.5,600.5,300.5,300.5|, POLYLINES=[5, 0, 1, 2, 3, 0]|closed"
  "colours|200.5,200.5,500.5,200.5,500.5,450.5|, VERT_COLORS=[[255, 0, 0], [255, 0, 0], [255, 0, 0]]|"
)
stmts=("$(scene $W $H 0.00125)")
for c in "${wide[@]}"; do
  IFS='|' read -r name pts kw closed <<<"$c"
  stmts+=("p = OBJ_NEW('KWOgrPolyline', $(xy "$pts"), COLOR=[255, 0, 0], THICK=10$kw) & m->Add, p & $(save "$name") & m->Remove, p & obj_destroy, p")
done
# The same line through changing views: a pan and a 5 per cent zoom in keep
# the mesh made for the first view (so the zoom scales its width too), a
# zoom out by a quarter rebuilds it at the full width.
L="200.5,200.5,500.5,200.5,500.5,450.5"
stmts+=("p = OBJ_NEW('KWOgrPolyline', $(xy $L), COLOR=[255, 0, 0], THICK=10) & m->Add, p & b->Draw, v"
  "v->SetProperty, VIEWPLANE_RECT=[-100, 0, $W, $H] & $(save pan)"
  "v->SetProperty, VIEWPLANE_RECT=[0, 0, $W / 1.05, $H / 1.05] & $(save zoom5)"
  "v->SetProperty, VIEWPLANE_RECT=[0, 0, $W * 1.25, $H * 1.25] & $(save zoom25)"
  "m->Remove, p & obj_destroy, p")
# Dashed lines of 60 vertices at 72 dots per inch, long against the drawable.
dashes=("d00ff|4|'00FF'x|0x00FF" "d0f0f|2|'0F0F'x|0x0F0F" "df0f0|1|'F0F0'x|0xF0F0")
for c in "${dashes[@]}"; do
  IFS='|' read -r name factor pat hex <<<"$c"
  stmts+=("$(scene 200 40 0.0352778) & x = 20.5 + findgen(60) * 2.5 & p = OBJ_NEW('KWOgrPolyline', x, replicate(20.5, 60), COLOR=[255, 0, 0], THICK=10, LINESTYLE=[$factor, $pat]) & m->Add, p & $(save $name)")
done
out=$(session "${stmts[@]}" "print, 'drawn'")
expect "drawn" "^drawn$" "$out"
reject "no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"

for c in "${wide[@]}"; do
  IFS='|' read -r name pts kw closed <<<"$c"
  res=$(/usr/bin/python3 "$check" cover "$name.raw" $W $H "$pts" $WIDE 255,0,0 $closed) || fail "$name: $res"
done
# Panned by 100 world units: 100 pixels to the right, same mesh.
res=$(/usr/bin/python3 "$check" cover pan.raw $W $H 300.5,200.5,600.5,200.5,600.5,450.5 $WIDE 255,0,0) || fail "pan: $res"
scaled() { /usr/bin/python3 -c "import sys; print(','.join(f'{float(v) / $1:.4f}' for v in sys.argv[1].split(',')))" "$L"; }
res=$(/usr/bin/python3 "$check" cover zoom5.raw $W $H "$(scaled 0.952381)" "$(/usr/bin/python3 -c "print($WIDE * 1.05)")" 255,0,0) ||
  fail "5 per cent zoom keeps the mesh: $res"
res=$(/usr/bin/python3 "$check" cover zoom25.raw $W $H "$(scaled 1.25)" $WIDE 255,0,0) || fail "25 per cent zoom rebuilds: $res"
for c in "${dashes[@]}"; do
  IFS='|' read -r name factor pat hex <<<"$c"
  res=$(/usr/bin/python3 "$check" dashes "$name.raw" 200 40 20 20.5 168 10 $hex $factor) || fail "$name: $res"
done

# Stroking switched off: OpenGL lines, at most the widest aliased line.
out=$(KWO_DISABLE_STROKED_LINES=1 session "$(scene $W $H 0.00125)" \
  "p = OBJ_NEW('KWOgrPolyline', $(xy $L), COLOR=[255, 0, 0], THICK=10) & m->Add, p & $(save plain)" "print, 'drawn'")
expect "drawn without stroking" "^drawn$" "$out"
/usr/bin/python3 "$check" cover plain.raw $W $H $L $WIDE 255,0,0 >/dev/null && fail "KWO_DISABLE_STROKED_LINES still strokes"
finish

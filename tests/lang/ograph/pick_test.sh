#!/usr/bin/env bash
# PICKDATA on a buffer: a tilted polygon plane in orthographic and
# perspective views read back through the depth buffer and compared with an
# unprojection of the pixels' columns and rows in NumPy (pick_check.py); the background
# gives the far plane and status 0, a box over the viewport edge -1 with its
# inner cells still filled, a box outside reads nothing, and arguments of
# the wrong class are printed with -1.
. "$(dirname "$0")/../lib/testlib.sh"
check="$(cd "$(dirname "$0")" && pwd)/pick_check.py"
cd "$work"

scene() {
  echo "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[100,80]) & v = OBJ_NEW('KWOgrView', PROJECTION=$1, EYE=4) & m = OBJ_NEW('KWOgrModel') & v->Add, m & x = [-0.9,0.9,0.9,-0.9] & y = [-0.9,-0.9,0.9,0.9] & p = OBJ_NEW('KWOgrPolygon', x, y, 0.3*x + 0.2*y, COLOR=[200,100,0]) & m->Add, p & m->Scale, 0.8, 0.8, 0.8 & m->Translate, 0.1, 0, 0 & b->Draw, v"
}
dump='print, "RESULT", r & for j = 0, (size(st, /dimensions))[1] - 1 do for i = 0, (size(st, /dimensions))[0] - 1 do print, "PIX", i, j, st[i, j], xyz[*, i, j], format="(a, 3i6, 3f16.8)"'

# (projection, position, box width and height, statuses that must appear, result)
while read -r pname pnum pos w h need want; do
  out=$(session "$(scene "$pnum")" "r = b->PickData(v, p, $pos, xyz, PICK_STATUS=st, DIMENSIONS=[$w,$h]) & $dump")
  reject "$pname $pos: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
  expect "$pname $pos: result" "^RESULT +$want\$" "$out"
  # the box origin as the destination places it
  read -r x y < <(tr -d '[]' <<<"$pos" | tr ',' ' ')
  bx=$(/usr/bin/python3 -c "print(int(int($x + 0.5) - $w * 0.5 + 0.5))")
  by=$(/usr/bin/python3 -c "print(int(int($y + 0.5) - $h * 0.5 + 0.5))")
  res=$(/usr/bin/python3 "$check" "$pname" 100 80 "$bx" "$by" "$w" "$h" "$need" <<<"$out" 2>&1) || fail "$pname $pos ${w}x$h: $res"
done <<'CASES'
ortho 1 [50,40] 5 4 1 1
ortho 1 [19,40] 6 3 01 1
ortho 1 [5,70] 3 2 0 0
ortho 1 [0,40] 3 3 0- -1
ortho 1 [99,79] 4 4 0- -1
persp 2 [50,40] 5 4 1 1
persp 2 [80,20] 7 5 1 1
persp 2 [22,40] 8 3 01 1
persp 2 [3,3] 2 2 0 0
CASES

# One pixel: a DOUBLE [3] vector and a scalar status.
out=$(session "$(scene 1)" "r = b->PickData(v, p, [50,40], xyz, PICK_STATUS=st) & help, r, xyz, st")
expect "one pixel: xyz" "XYZ +DOUBLE += Array\[3\]" "$out"
expect "one pixel: status" "ST +LONG += +1$" "$out"

# A box wholly outside the viewport reads nothing; wrong arguments print
# their message and leave the outputs at -1.
while IFS='|' read -r what call n1 msg; do
  n3=$((3 * n1))
  out=$(session "$(scene 1)" "r = b->PickData($call, xyz, PICK_STATUS=st) & all = [xyz[*], double(st[*])] & print, 'R', r, n_elements(xyz), n_elements(st), min(all), max(all), format='(a, 3i6, 2f6.1)' & print, 'after'")
  expect "$what: -1 everywhere" "^R +-1 +$n3 +$n1 +-1\.0 +-1\.0$" "$out"
  [ -n "$msg" ] && expect "$what: message" "^% KWOGRSRCDEST::PICKDATA: $msg" "$out"
  expect "$what: session goes on" "^after" "$out"
  others=$(grep '^% ' <<<"$out" | grep -v -e 'Error initializing graphics device' -e "${msg:-^$}")
  same "$others" "" "$what: no other message"
done <<'CASES'
outside|v, p, [300,40]|1|
outside with a box|v, p, [-20,-20], DIMENSIONS=[5,5]|25|
model as view|m, p, [50,40]|1|Argument 1 should be of class type KWOgrView
view as object|v, v, [50,40]|1|Argument 2 should be of class type KWOgrGraphic or
number as view|3, p, [50,40]|1|Argument 1 should be of class type KWOgrView
views as view|[v, v], p, [50,40]|1|Argument 1 should be of class type KWOgrView
scalar position|v, p, 50|1|Expression must be an array in this context
three positions|v, p, [50,40,1]|1|Vector must have 2 elements
PATH not objects|v, p, [50,40], PATH=5|1|Object reference type required in this context
CASES

# A model as the object: the plane read through the model's own transform,
# at the depth of the pixel centre.
out=$(session "$(scene 1)" "r = b->PickData(v, m, [50,40], xyz) & print, 'R', r, xyz, format='(a, i4, 3f12.6)'")
want=$(/usr/bin/python3 -c "
xc, yc = (50.5 / 100 * 2 - 1 - 0.1) / 0.8, (40.5 / 80 * 2 - 1) / 0.8
x, y = (50 / 100 * 2 - 1 - 0.1) / 0.8, (40 / 80 * 2 - 1) / 0.8
print('R%4d%12.6f%12.6f%12.6f' % (1, x, y, 0.3 * xc + 0.2 * yc))")
expect "model as object" "^${want//./\\.}\$" "$out"
finish

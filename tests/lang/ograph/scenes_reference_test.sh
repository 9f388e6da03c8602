#!/usr/bin/env bash
# The composite reference scenes drawn into a buffer agree with their
# reviewed pictures in tests/fixtures/ograph (per channel within 8 on
# 99.5 % of pixels); a scene drawn differently (one of its graphics hidden)
# does not.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/lib/scenes.sh"
cd "$work"

mapfile -t names < <(scenes_list)
same "${#names[@]}" "5" "five scenes"
for n in "${names[@]}"; do
  out=$(scenes_draw "$n" "$work")
  expect "$n: drawn" "^SCENE-DRAWN $n$" "$out"
  reject "$n: no message" "^% " "$out"
  [ -s "$scenes_fixtures/scene_$n.png" ] || { fail "$n: no reference picture"; continue; }
  res=$(/usr/bin/python3 "$scenes_lib/pixcmp.py" png "$n.raw" $scenes_w $scenes_h "$scenes_fixtures/scene_$n.png") ||
    fail "$n against its reference: $res"
done

# The comparison sees a change: the shapes scene without its yellow octagon.
out=$(scenes_session "pic = scenes_build('shapes') & top = pic->Get() & spin = top->Get(position=2) & spin->SetProperty, /HIDE" \
  "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$scenes_w, $scenes_h]) & b->Draw, pic & b->GetProperty, IMAGE_DATA=img" \
  "openw, u, 'hidden.raw', /get_lun & writeu, u, img & free_lun, u & print, 'hidden drawn'")
expect "changed scene drawn" "^hidden drawn$" "$out"
reject "changed scene: no message" "^% " "$out"
/usr/bin/python3 "$scenes_lib/pixcmp.py" png hidden.raw $scenes_w $scenes_h "$scenes_fixtures/scene_shapes.png" >/dev/null &&
  fail "a scene with a graphic hidden still matches the reference"
finish

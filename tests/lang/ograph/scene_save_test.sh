#!/usr/bin/env bash
# A scene of views, a view group and a model saved in one session and
# restored in another: properties, colours and the tree come back, the
# restored views still refuse what they refused, their colours survive
# garbage collection, and destroying the scene takes everything with it.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "s = OBJ_NEW('KWOgrScene', COLOR=[10, 20, 30], NAME='s')" \
  "v = OBJ_NEW('KWOgrView', NAME='v', COLOR=7, EYE=6, ZCLIP=[2, -3], PROJECTION=2, UNITS=3, LOCATION=[0.25, 0.5], DIMENSIONS=[0.5, 0.5], CENTER=[1, 2], /DOUBLE)" \
  "g = OBJ_NEW('KWOgrViewGroup', NAME='g') & w = OBJ_NEW('KWOgrView', NAME='w', /TRANSPARENT)" \
  "m = OBJ_NEW('KWOgrModel', NAME='m')" \
  "s->Add, [v, g] & g->Add, w & v->Add, m" \
  "save, s, filename='scene.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'scene.sav'" "heap_gc" \
  "s->GetProperty, COLOR=sc, NAME=sn" "print, 'scene ', sn, ' ', strjoin(strtrim(fix(sc), 2), ',')" \
  "v = s->GetByName('v') & w = s->GetByName('g/w') & m = s->GetByName('v/m')" \
  "v->GetProperty, COLOR=vc, EYE=e, ZCLIP=z, PROJECTION=p, UNITS=u, LOCATION=l, DIMENSIONS=d, CENTER=c, DOUBLE=db" \
  "print, 'view ', fix(vc), e, z, p, u, l, d, c, db, format='(a, i0, 11(1x, g0), 1x, i0)'" \
  "w->GetProperty, TRANSPARENT=t, PARENT=wp" "print, 'group ', t, obj_isa(wp, 'KWOgrViewGroup')" \
  "m->GetProperty, PARENT=mp" "print, 'model ', mp eq v" \
  "r = execute('v->SetProperty, UNITS=5', 1, 1)" "print, 'refused ', r, !error_state.code" \
  "r = execute('s->Add, OBJ_NEW(''KWOgrModel'')', 1, 1)" "print, 'add refused ', r, !error_state.code" \
  "heap_gc" "obj_destroy, s" \
  "print, 'left', obj_valid(v), obj_valid(w), obj_valid(m)" \
  "void = ptr_valid(count=np) & void = obj_valid(count=no) & print, 'heap', np, no")
reject "restore: no error" "^% " "$out"
expect "scene colour and name" "^scene s 10,20,30$" "$out"
expect "view properties" "^view 7 6 2 -3 2 3 0.25 0.5 0.5 0.5 1 2 1$" "$out"
expect "view group child" "^group +1 +1$" "$out"
expect "model in the view" "^model +1$" "$out"
expect "refusal after restore" "^refused +0 +-107$" "$out"
expect "ADD rule after restore" "^add refused +0 +-559$" "$out"
expect "destroyed with the scene" "^left +0 +0 +0$" "$out"
expect "nothing left on the heap" "^heap +0 +0$" "$out"
finish

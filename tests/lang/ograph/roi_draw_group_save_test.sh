#!/usr/bin/env bash
# A drawable region group saved and restored: the members come back with
# their parent links, it draws and picks, REMOVE clears the restored links,
# and destroying it leaves nothing.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "g = OBJ_NEW('KWOgrROIGroup', NAME='rois') & g->Add, [OBJ_NEW('KWOgrROI', [[-0.5, -0.5], [0, -0.5], [0, 0]], COLOR=[255, 0, 0]), OBJ_NEW('KWOgrROI', [[0.2, 0.2], [0.6, 0.2], [0.6, 0.6]], COLOR=[0, 255, 0])]" \
  "save, g, filename='group.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[40, 40]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1, -1, 2, 2], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
out=$(session "restore, 'group.sav'" "heap_gc" \
  "ms = g->Get(/ALL) & ms[0]->GetProperty, PARENT=p0 & ms[1]->GetProperty, PARENT=p1 & g->GetProperty, XRANGE=xr, NAME=nm" \
  "print, 'members ', n_elements(ms), ' ', p0 eq g, ' ', p1 eq g, ' ', nm, format='(a, i0, a, i0, a, i0, a, a)'" \
  "print, 'range ', strjoin(string(xr, format='(f0.2)'), ' ')" \
  "$scene & m->Add, g & b->Draw, v & b->GetProperty, IMAGE_DATA=img & print, 'ink ', total(img[0, *, *] gt 0) gt 0, ' ', total(img[1, *, *] gt 0) gt 0, format='(a, i0, a, i0)'" \
  "o = g->PickRegion(b, v, [34, 34]) & print, 'pick ', o eq ms[1], format='(a, i0)'" \
  "g->Remove, /ALL & ms[0]->GetProperty, PARENT=p0 & print, 'unlinked ', obj_valid(p0), format='(a, i0)'" \
  "obj_destroy, [ms, g, b, v] & help, /heap")
reject "restore: no error" "^% " "$(grep -v 'Error initializing graphics device' <<<"$out")"
expect "members and links" "^members 2 1 1 rois$" "$out"
expect "joint range" "^range -0.50 0.60$" "$out"
expect "draws both members" "^ink 1 1$" "$out"
expect "picks after restore" "^pick 1$" "$out"
expect "REMOVE clears restored links" "^unlinked 0$" "$out"
expect "nothing left" "# Pointer: 0" "$out"
expect "no object left" "# Object : 0" "$out"
finish

#!/usr/bin/env bash
# A region and a group saved in one session and restored in another: the
# vertices, flags and precision come back, the private vertex store
# survives garbage collection, the objects work and grow again, and
# destroying them leaves nothing.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "r = OBJ_NEW('KWOanROI', [[0,0],[4,0],[4,3],[0,3]], BLOCK_SIZE=7, /INTERIOR)" \
  "d = OBJ_NEW('KWOanROI', dindgen(3, 5), TYPE=1)" \
  "g = OBJ_NEW('KWOanROIGroup') & g->Add, [OBJ_NEW('KWOanROI', [[0,0,0],[1,0,0],[1,1,0],[0,1,0]]), OBJ_NEW('KWOanROI', [[0,0,1],[1,0,1],[1,1,1],[0,1,1]])]" \
  "save, r, d, g, filename='roi.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'roi.sav'" "heap_gc" \
  "r->GetProperty, N_VERTS=n, BLOCK_SIZE=b, INTERIOR=i, ROI_XRANGE=xr, DATA=v" \
  "print, 'region ', n, b, i, xr" "print, 'sum ', total(v)" \
  "d->GetProperty, DOUBLE=dd, TYPE=t, DATA=dv & print, 'double ', dd, t, size(dv, /type), total(dv)" \
  "print, 'mask ', total(r->ComputeMask(DIMENSIONS=[6,5], INITIALIZE=1) eq 0)" \
  "r->AppendData, [2, 5] & r->GetProperty, N_VERTS=n & print, 'grown ', n" \
  "n = g->ComputeMesh(mv, mc, SURFACE_AREA=s) & print, 'mesh ', n, s" \
  "g->GetProperty, ROIGROUP_ZRANGE=zr & print, 'zrange ', zr" \
  "obj_destroy, [r, d, g] & help, /heap")
reject "restore: no error" "^% " "$out"
expect "region properties" "^region +4 +7 +1 +0\.0+ +4\.0+$" "$out"
expect "region vertices" "^sum +14\.0+$" "$out"
expect "double path" "^double +1 +1 +5 +105\.0+$" "$out"
expect "interior mask after restore" "^mask +6\.0+$" "$out"
expect "grows after restore" "^grown +5$" "$out"
expect "group mesh after restore" "^mesh +8 +4\.0+$" "$out"
expect "group ranges" "^zrange +0\.0+ +1\.0+$" "$out"
expect "no object left" "# Object : 0" "$out"
expect "no pointer left" "# Pointer: 0" "$out"
finish

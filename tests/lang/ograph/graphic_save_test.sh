#!/usr/bin/env bash
# A graphic saved in one session and restored in another keeps its common
# properties and its vertex-attribute and texture lists; its private heap
# data survives garbage collection, and destroying it frees all of it.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "p = OBJ_NEW('KWOgrPalette')" \
  "g = OBJ_NEW('KWOgrGraphic', COLOR=[1,2,3], CLIP_PLANES=dindgen(8), ALPHA_CHANNEL=0.25, PALETTE=p, ZCOORD_CONV=[2,4])" \
  "g->SetVertexAttributeData, 'w', [5L, 6, 7] & g->SetMultiTextureCoord, 2, [[0,1],[1,0]]" \
  "save, g, filename='g.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'g.sav'" "heap_gc" \
  "g->GetProperty, COLOR=c, CLIP_PLANES=cp, ALPHA_CHANNEL=a, PALETTE=p, ZCOORD_CONV=z" \
  "print, 'props', c, a, z, obj_isa(p, 'KWOgrPalette'), format='(a,3i4,f6.2,2f5.1,i2)'" \
  "print, 'planes', size(cp, /DIMENSIONS), total(cp), format='(a,2i3,f6.1)'" \
  "g->GetVertexAttributeData, 'w', w & g->GetMultiTextureCoord, 2, t" \
  "print, 'lists', w, size(t, /TYPE), total(t), format='(a,3i3,i3,f4.1)'" \
  "p = 0 & obj_destroy, g & heap_gc" \
  "v = ptr_valid(count=np) & v = obj_valid(count=no) & print, 'left', np, no")
reject "restore: no error" "^% " "$out"
expect "common properties restored" "^props +1 +2 +3 +0.25 +2.0 +4.0 1$" "$out"
expect "planes restored" "^planes +4 +2 +28.0$" "$out"
expect "lists restored" "^lists +5 +6 +7 +4 2.0$" "$out"
expect "destroying the restored graphic frees its data" "^left +0 +0$" "$out"
finish

#!/usr/bin/env bash
# A tree of models saved in one session and restored in another keeps its
# transforms, planes and flags and its graphic; GETCTM through the restored
# tree is the saved one; the planes survive garbage collection and
# destroying the restored tree frees everything.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "top = OBJ_NEW('KWOgrModel', NAME='top', LIGHTING=1, CLIP_PLANES=[0,0,1,2])" \
  "m = OBJ_NEW('KWOgrModel', NAME='m', RENDER_METHOD=1, ACTIVE_POSITION=0, /SELECT_TARGET)" \
  "g = OBJ_NEW('KWOgrGraphic', NAME='g', XCOORD_CONV=[1,2])" \
  "top->Add, m & m->Add, g & top->Rotate, [1,0,0], 30 & m->Translate, 1, 2, 3" \
  "k = g->GetCTM() & save, top, k, filename='m.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'm.sav'" "heap_gc" \
  "g = top->GetByName('m/g') & m = top->GetByName('m')" \
  "print, 'ctm', max(abs(g->GetCTM() - k)) lt 1e-12" \
  "top->GetProperty, LIGHTING=l, CLIP_PLANES=cp & m->GetProperty, RENDER_METHOD=r, SELECT_TARGET=s" \
  "print, 'props', l, r, s, cp, format='(a,3i3,4f5.1)'" \
  "m->Scale, 2, 2, 2 & print, 'scaled', (m->GetCTM())[0, 0] gt 1.9" \
  "obj_destroy, top & heap_gc" \
  "v = ptr_valid(count=np) & v = obj_valid(count=no) & print, 'left', np, no")
reject "restore: no error" "^% " "$out"
expect "CTM through the restored tree" "^ctm +1$" "$out"
expect "flags and planes restored" "^props +1 +1 +1 +0.0 +0.0 +1.0 +2.0$" "$out"
expect "the restored transform still changes" "^scaled +1$" "$out"
expect "destroying the restored tree frees it" "^left +0 +0$" "$out"
finish

#!/usr/bin/env bash
# SAVE in one session, RESTORE in another: the restored components keep their
# properties, children, parents and registered descriptors, the registry
# survives garbage collection, the tree answers paths, and destroying the
# restored tree destroys what it held.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "top = OBJ_NEW('KWOgrContainer', NAME='top', IDENTIFIER='T')" \
  "a = OBJ_NEW('KWOgrContainer', NAME='a', DESCRIPTION='middle')" \
  "b = OBJ_NEW('KWOgrComponent', NAME='b', HIDE=1, UVALUE=[1,2,3])" \
  "top->Add, a & a->Add, b" \
  "c = OBJ_NEW('KWOitComponent', NAME='c', IDENTIFIER='cid')" \
  "c->RegisterProperty, 'level', ENUMLIST=['lo','hi'], NAME='Level'" \
  "p = OBJ_NEW('KWOitParameterDescriptor', TYPES=['LONG','FLOAT'], /OUTPUT)" \
  "pv = OBJ_NEW('KWOitPropertyValue', 'alpha') & pv->SetProperty, ALPHA=[0.5, 1.5]" \
  "save, top, c, p, pv, filename='og.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'og.sav'" \
  "print, 'count', top->Count()" \
  "b = top->GetByName('a/b') & a = top->GetByName('a')" \
  "b->GetProperty, HIDE=h, UVALUE=u, NAME=n, PARENT=pb, COMPONENT_VERSION=v" \
  "a->GetProperty, DESCRIPTION=d, PARENT=pa" \
  "print, 'b ', n, h, v, ' ', strjoin(strtrim(u, 2), ','), pb eq a, pa eq top" \
  "print, 'a ', d, ' ', a->IsContained(b), top->IsContained(a)" \
  "heap_gc" \
  "print, 'props ', strjoin(c->QueryProperty(), ' ')" \
  "c->GetPropertyAttribute, 'level', ENUMLIST=e, NAME=nm, TYPE=t" \
  "print, 'level ', strjoin(e, ' '), ' ', nm, t" \
  "p->GetProperty, TYPES=ty, OUTPUT=o" "print, 'param ', strjoin(ty, ' '), o" \
  "pv->GetProperty, ALPHA=al" "print, 'pv ', strjoin(strtrim(al, 2), ' ')" \
  "x = OBJ_NEW('KWOgrComponent', NAME='new') & a->Add, x" \
  "print, 'after add ', a->Count(), (a->GetByName('new')) eq x" \
  "obj_destroy, top" \
  "print, 'gone', obj_valid(a), obj_valid(b), obj_valid(x), obj_valid(c)")
reject "restore: no error" "^% " "$out"
expect "children count" "^count +1$" "$out"
expect "restored component" "^b b +1 +920 1,2,3 +1 +1$" "$out"
expect "restored container" "^a middle +1 +1$" "$out"
expect "registry kept through HEAP_GC" "^props NAME DESCRIPTION LEVEL$" "$out"
expect "descriptor attributes" "^level lo hi Level +9$" "$out"
expect "parameter descriptor" "^param LONG FLOAT +1$" "$out"
expect "property value" "^pv 0.500000 1.50000$" "$out"
expect "a restored container takes new children" "^after add +2 +1$" "$out"
expect "destroyed with the restored tree" "^gone +0 +0 +0 +1$" "$out"
# A session reset keeps the classes' methods: new objects work as before.
out=$(session "o = OBJ_NEW('KWOgrContainer', NAME='a') & o->Add, OBJ_NEW('KWOgrComponent', NAME='b')" \
  ".reset_session" "v = obj_valid(count=n) & print, 'after reset', n" \
  "o = OBJ_NEW('KWOgrContainer') & o->Add, OBJ_NEW('KWOgrComponent', NAME='b', /REGISTER_PROPERTIES)" \
  "print, 'props ', strjoin((o->GetByName('b'))->QueryProperty(), ' ')")
reject "reset: no error" "^% " "$out"
expect "reset destroys the objects" "^after reset +0$" "$out"
expect "methods kept across the reset" "^props NAME DESCRIPTION HIDE$" "$out"
finish

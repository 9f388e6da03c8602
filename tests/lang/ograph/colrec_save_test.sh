#!/usr/bin/env bash
# A filter chain saved in one session and restored in another keeps
# FORCE_FILTER and its shaders in order, takes new shaders and refuses what is
# no shader; destroying it destroys the shaders. A bare data object is made
# and destroyed without leaving anything behind.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "c = OBJ_NEW('KWOgrFilterChain', FORCE_FILTER=2)" \
  "s = [OBJ_NEW('KWOgrShader'), OBJ_NEW('KWOgrShader')] & c->Add, s" \
  "save, c, s, filename='chain.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
reject "save: no error" "^% " "$out"

out=$(session "restore, 'chain.sav'" \
  "c->GetProperty, FORCE_FILTER=f, ALL=all" \
  "print, 'force', f, all.force_filter, ' ', size(f, /type)" \
  "print, 'order', c->Count(), array_equal(c->Get(/ALL), s)" \
  "heap_gc" \
  "c->Add, OBJ_NEW('KWOgrShader'), POSITION=0" \
  "print, 'after add', c->Count(), (c->Get(POSITION=1)) eq s[0]" \
  "r = execute('c->Add, OBJ_NEW(''KWOgrPolygon'')', 1, 1) & print, 'refused', r, c->Count()" \
  "c->SetProperty, FORCE_FILTER=0 & c->GetProperty, FORCE_FILTER=f & print, 'set', f" \
  "obj_destroy, c" \
  "print, 'gone', obj_valid(s[0]), obj_valid(s[1])")
reject "restore: no error" "^% " "$out"
expect "FORCE_FILTER kept as LONG" "^force +2 +2 +3$" "$out"
expect "shaders kept in order" "^order +2 +1$" "$out"
expect "a restored chain takes a new shader" "^after add +3 +1$" "$out"
expect "a restored chain refuses a polygon" "^refused +0 +3$" "$out"
expect "a restored chain takes FORCE_FILTER" "^set +0$" "$out"
expect "the shaders go with the chain" "^gone +0 +0$" "$out"

out=$(session "d = OBJ_NEW('KWOgrData') & print, 'made', obj_isa(d, 'KWO_CONTAINER')" \
  "obj_destroy, d" \
  "v = obj_valid(count=n) & w = ptr_valid(count=np) & print, 'left', n, np")
reject "data object: no error" "^% " "$out"
expect "a data object is a container" "^made +1$" "$out"
expect "nothing left after its cleanup" "^left +0 +0$" "$out"
finish

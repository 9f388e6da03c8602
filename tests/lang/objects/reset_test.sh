#!/usr/bin/env bash
# The class reset of a session reset: user classes go with their structures,
# built-in classes stay with their superclass lists, every method cache is
# emptied, and user classes can be defined again afterwards.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
printf 'pro rs_a__define\n  void = {rs_a, inherits kwo_object, v:0}\nend\n' >rs_a__define.pro
printf 'function rs_a::get\n  return, 7\nend\n' >rs_a__get.pro
out=$(session "o = obj_new('rs_a')" "print, o->get()" "help, /objects, o" \
  "b = obj_new('kwo_object')" "t = b eq b" "help, /objects, b" \
  ".reset_session" \
  "c = obj_class()" "print, 'user class', total(c eq 'RS_A')" "print, 'builtin class', total(c eq 'KWO_OBJECT')" \
  "print, 'supers ', obj_class('kwo_integer', /superclass)" \
  "b = obj_new('kwo_object')" "help, /objects, b" \
  "o = obj_new('rs_a')" "print, 'again', o->get(), obj_isa(o, 'kwo_object')")
expect "methods resolved before" "^\*\* Object class RS_A, 1 direct superclass, 2 known methods$" "$out"
expect "cache of the built-in class" "^\*\* Object class KWO_OBJECT, 0 direct superclasses, 2 known methods$" "$out"
expect "user class gone" "^user class +0\.0+$" "$out"
expect "built-in class kept" "^builtin class +1\.0+$" "$out"
expect "superclass list kept" "^supers +KWO_NUMBER$" "$out"
expect "cache emptied, then filled again" "^\*\* Object class KWO_OBJECT, 0 direct superclasses, 1 known method$" "$out"
expect "class defined again" "^again +7 +1$" "$out"
reject "no error" "^% " "$(grep -v 'Compiled module' <<<"$out")"
finish

#!/usr/bin/env bash
# The table of small documents (namespaces, CDATA, comments, processing
# instructions, entities, DOCTYPE, Unicode, nesting, an external DTD):
# loaded from files and walked node by node, the walk equal to lxml's view of
# the same files (kinds, names, values, attributes); each document saved with
# SAVE and the result equal to the original under `xmllint --c14n`, also
# with PRETTY_PRINT off and entity references kept or expanded.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
docs=$work/docs
names=$($py "$here/fixtures/make_docs.py" "$docs") || { echo "FAIL: documents not made"; exit 1; }
stmts=("!quiet = 1")
for n in $names; do
  f=$docs/$n.xml
  stmts+=("xml_walk, '$f', '$docs/$n.walk'"
    "d = obj_new('KWOFFXMLDOMDOCUMENT', filename = '$f', validation_mode = 0)"
    "d->save, filename = '$docs/$n.saved.xml'"
    "d->save, string = s & openw, lun, '$docs/$n.string.xml', /get_lun & printf, lun, s, format = '(A)' & free_lun, lun"
    "obj_destroy, d"
    "d = obj_new('KWOFFXMLDOMDOCUMENT', filename = '$f', validation_mode = 0, /expand_entity_references)"
    "d->save, filename = '$docs/$n.expanded.xml'"
    "obj_destroy, d")
done
# Under the sanitizer build: the library's own loss on external DTDs only.
export LSAN_OPTIONS="suppressions=$here/fixtures/xerces_lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
out=$(printf '%s\n' "${stmts[@]}" | KWO_PATH="$here/fixtures:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
same "$out" "" "session output"
for n in $names; do
  f=$docs/$n.xml
  want=$($py "$here/fixtures/lxml_walk.py" "$f" 2>&1)
  got=$($py "$here/fixtures/lxml_walk.py" --normalize "$docs/$n.walk" "$f" 2>&1)
  same "$got" "$want" "walk of $n"
  c14n=$(xmllint --c14n "$f" 2>&1)
  [ -n "$c14n" ] || fail "$n: no canonical form"
  for kind in saved string expanded; do
    s=$docs/$n.$kind.xml
    xmllint --noout "$s" 2>/dev/null || fail "$n.$kind: xmllint refuses the saved file"
    same "$(xmllint --c14n "$s" 2>&1)" "$c14n" "$n saved ($kind) under c14n"
  done
done
finish

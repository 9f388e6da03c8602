#!/usr/bin/env bash
# KWOFFXMLSAX against Python's xml.sax: a subclass that overrides every event
# method parses each document of the table from its file; the events it
# receives (names, namespace URIs, local and qualified names, attributes,
# character data, comments, CDATA bounds, processing instructions, prefix
# mappings, DTD bounds, notations) equal the events xml.sax reports.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
docs=$work/docs
names=$($py "$here/fixtures/make_docs.py" "$docs") || { echo "FAIL: documents not made"; exit 1; }
stmts=("!quiet = 1")
# expat reads no external DTD: the document that needs one is left to the
# module's own tests.
names=$(echo "$names" | grep -v '^external$')
for n in $names; do
  stmts+=("openw, lun, '$docs/$n.events', /get_lun"
    "o = obj_new('saxrec', lun, validation_mode = 0)"
    "o->parsefile, '$docs/$n.xml'"
    "obj_destroy, o & free_lun, lun")
done
export LSAN_OPTIONS="suppressions=$here/fixtures/xerces_lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
out=$(printf '%s\n' "${stmts[@]}" | KWO_PATH="$here/fixtures:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
same "$out" "" "session output"
for n in $names; do
  want=$($py "$here/fixtures/sax_events.py" "$docs/$n.xml" 2>&1)
  got=$($py "$here/fixtures/sax_events.py" --normalize "$docs/$n.events" 2>&1)
  [ -n "$want" ] || fail "$n: no reference events"
  same "$got" "$want" "events of $n"
done
finish

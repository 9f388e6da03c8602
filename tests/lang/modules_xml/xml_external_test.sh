#!/usr/bin/env bash
# Documents read from local files: their external DTDs resolve to local
# files (DOM FILENAME and SAX file mode), relative to the document, and a
# DTD named by a URL of another scheme is not fetched; file names holding
# UTF-8 are read and written as given, whatever the locale.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/d/sub" "$work/dé"
printf '<!ENTITY fromdtd "TEXT FROM DTD">\n' >"$work/d/sub/ext.dtd"
printf '<?xml version="1.0"?><!DOCTYPE r SYSTEM "sub/ext.dtd"><r>&fromdtd;</r>\n' >"$work/d/doc.xml"
printf '<?xml version="1.0"?><!DOCTYPE r SYSTEM "file://%s/d/sub/ext.dtd"><r>&fromdtd;</r>\n' "$work" >"$work/d/url.xml"
printf '<?xml version="1.0"?><!DOCTYPE r SYSTEM "http://127.0.0.1:9/ext.dtd"><r>x</r>\n' >"$work/d/net.xml"
printf '<r>ü</r>\n' >"$work/dé/ïn.xml"
# The library's own loss on external DTDs (see the file) is not ours.
export LSAN_OPTIONS="suppressions=$here/fixtures/xerces_lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
out=$(printf '%s\n' "!quiet = 1" \
  "d = obj_new('KWOFFXMLDOMDOCUMENT', filename = '$work/d/doc.xml', validation_mode = 0, /expand_entity_references)" \
  "d->save, string = s & print, 'DOM: ' + s" \
  "d->load, filename = '$work/d/url.xml', validation_mode = 0, /expand_entity_references" \
  "d->save, string = s & print, 'URL: ' + s" \
  "d->load, filename = '$work/d/net.xml', validation_mode = 0, /quiet" \
  "r = d->getdocumentelement() & print, 'NET: ' + r->getnodename()" \
  "openw, lun, '$work/events', /get_lun" \
  "o = obj_new('saxrec', lun, validation_mode = 0)" \
  "o->parsefile, '$work/d/doc.xml'" \
  "obj_destroy, o & free_lun, lun" \
  "d->load, filename = '$work/dé/ïn.xml'" "d->save, filename = '$work/dé/öut.xml'" \
  "o = obj_new('KWOFFXMLSAX') & o->parsefile, '$work/dé/öut.xml' & print, 'SAX read'" |
  LC_ALL=C KWO_PATH="$here/fixtures:<KWO_DEFAULT>" timeout 60 "$KWO" -quiet 2>&1)
expect "DOM file" '^DOM: .*<r>TEXT FROM DTD</r>' "$out"
expect "DOM file: URL" '^URL: .*<r>TEXT FROM DTD</r>' "$out"
expect "DOM file: a DTD on the network is not fetched" '^NET: r$' "$out"
reject "no errors" '^%' "$out"
expect "UTF-8 names: SAX" '^SAX read$' "$out"
same "$(xmllint --c14n "$work/dé/öut.xml")" "<r>ü</r>" "UTF-8 names: DOM round trip"
want=$(printf 'TEXT FROM DTD' | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
expect "SAX file" "^characters $want\$" "$(cat "$work/events")"
finish

#!/usr/bin/env bash
# Documents beyond the XML module's bounds (10000 levels of elements, 10000
# attributes on one element) are refused with a parse exception by the DOM
# and SAX parsers, quickly and without ending the process; a document tree
# built deeper than that is refused by SAVE and by deep copies, which the
# library walks recursively. Documents at the bounds still load and save.
. "$(dirname "$0")/../lib/testlib.sh"
joined() { tr '\n' ' ' <<<"$1" | tr -s ' '; }
run() { printf '%s\n' "$@" | HOME="$work" timeout 120 "$KWO" -quiet 2>&1; }
/usr/bin/python3 - "$work" <<'PY' || { echo "FAIL: documents not written"; exit 1; }
import sys
w = sys.argv[1]
for name, n in (('deep', 100000), ('limit', 10000)):
    open('%s/%s.xml' % (w, name), 'w').write('<a>' * n + '</a>' * n)
for name, n in (('attrs', 50000), ('attrs_limit', 10000)):
    open('%s/%s.xml' % (w, name), 'w').write('<r ' + ' '.join('a%d="1"' % i for i in range(n)) + '/>')
PY

deep="Parser Exception: Elements are nested more than 10000 levels deep\\."
attrs="Parser Exception: An element has more than 10000 attributes\\."
out=$(joined "$(run "d = obj_new('KWOFFXMLDOMDOCUMENT')" \
  "d->load, filename = '$work/deep.xml'" "d->load, filename = '$work/attrs.xml'" \
  "d->load, filename = '$work/limit.xml' & d->save, string = s & print, 'LIMIT', strlen(s)" \
  "d->load, filename = '$work/attrs_limit.xml' & d->save, string = s & print, 'ATTRS', strlen(s)" \
  "x = obj_new('KWOFFXMLSAX')" "x->parsefile, '$work/deep.xml'" "x->parsefile, '$work/attrs.xml'" \
  "x->parsefile, '$work/limit.xml' & print, 'SAX LIMIT'")")
expect "DOM: too deep" "% KWOFFXMLDOMDOCUMENT::LOAD: $deep % KWOFFXMLDOMDOCUMENT::LOAD: Error encountered during the parse operation\\." "$out"
expect "DOM: too many attributes" "% KWOFFXMLDOMDOCUMENT::LOAD: $attrs " "$out"
expect "DOM: at the depth bound" "LIMIT +70052 " "$out"
expect "DOM: at the attribute bound" "ATTRS +[0-9]+ " "$out"
expect "SAX: too deep" "% KWOFFXMLSAX::PARSEFILE: $deep " "$out"
expect "SAX: too many attributes" "% KWOFFXMLSAX::PARSEFILE: $attrs " "$out"
expect "SAX: at the depth bound" "SAX LIMIT" "$out"

# A tree built one level deeper than a parse allows.
out=$(joined "$(run "d = obj_new('KWOFFXMLDOMDOCUMENT')" "p = d->appendchild(d->createelement('a'))" \
  "for i = 2, 10001 do p = p->appendchild(d->createelement('a'))" \
  "d->save, string = s" "c = (d->getfirstchild())->clonenode(/deep)" \
  "c = (d->getfirstchild())->clonenode() & print, 'SHALLOW', c->getnodename()" \
  "p = (d->getfirstchild())->removechild((d->getfirstchild())->getfirstchild())" \
  "d->save, string = s & print, 'SAVED', strlen(s)")")
expect "SAVE of a tree too deep" "% KWOFFXMLDOMDOCUMENT::SAVE: XML fatal error: Elements are nested more than 10000 levels deep\\." "$out"
expect "deep copy of a tree too deep" "% KWOFFXMLDOMNODE::CLONENODE: XML fatal error: Elements are nested more than 10000 levels deep\\." "$out"
expect "shallow copy" "SHALLOWa " "$out"
expect "SAVE once the tree is cut" "SAVED +[0-9]+ *$" "$out"
finish

#!/usr/bin/env bash
# What the XML classes print: a syntax error's parser message and the final
# failure, only the failure with QUIET, nothing for an error handed to a
# MSG_FATAL procedure; the SAX class's default FATALERROR report; the
# abstract node class; SAVE to a missing directory; GETPROPERTY of a SAX
# subclass that never made its reader; a session reset that releases
# documents and readers whose CLEANUP never runs; and a full reset.
. "$(dirname "$0")/../lib/testlib.sh"
# Message lines come wrapped; compare them joined.
joined() { tr '\n' ' ' <<<"$1" | tr -s ' '; }
run() { printf '%s\n' "$@" | HOME="$work" timeout 60 "$KWO" -quiet 2>&1; }

out=$(joined "$(run "d = obj_new('KWOFFXMLDOMDOCUMENT', string = '<a><b></a>')")")
expect "parser message" "% KWOFFXMLDOMDOCUMENT::INIT: Parser fatal error: File: KWO STRING, line: 1, column: 9 : expected end of tag 'b'" "$out"
expect "final message" "% KWOFFXMLDOMDOCUMENT::INIT: Error encountered during the parse operation\\." "$out"

out=$(joined "$(run "d = obj_new('KWOFFXMLDOMDOCUMENT')" "d->load, string = '<a><b></a>', /quiet")")
reject "QUIET: no parser message" "Parser fatal error" "$out"
expect "QUIET: final message" "% KWOFFXMLDOMDOCUMENT::LOAD: Error encountered during the parse operation\\." "$out"

out=$(joined "$(run ".compile $(dirname "$0")/fixtures/xml_note_fatal.pro" \
  "d = obj_new('KWOFFXMLDOMDOCUMENT', string = '<a><b></a>', msg_fatal = 'xml_note_fatal')")")
expect "MSG_FATAL called" "NOTED KWO STRING 1 9 expected end of tag 'b'" "$out"
reject "MSG_FATAL: no parser message" "Parser fatal error" "$out"

out=$(joined "$(run "o = obj_new('KWOFFXMLSAX')" "o->parsefile, '<a><b></a>', /xml_string" "print, 'after'")")
expect "SAX fatal error" "% KWOFFXMLSAX::FATALERROR: Parser SAX fatal error: File: KWO STRING, line: 1, column: 9 :: expected end of tag 'b' after" "$out"

out=$(joined "$(run "n = obj_new('KWOFFXMLDOMNODE')" "print, obj_valid(n)")")
expect "abstract class" "% KWOFFXMLDOMNODE::INIT: Cannot instantiate or subclass abstract class KWOffXMLDOMNode\\. 0" "$out"

out=$(joined "$(run "d = obj_new('KWOFFXMLDOMDOCUMENT', string = '<a/>')" "d->save, filename = '$work/none/x.xml'")")
expect "SAVE to a missing directory" "% KWOFFXMLDOMDOCUMENT::SAVE: Cannot save file to $work/none/x.xml\\. Directory does not exist, or directory/file is not writable\\." "$out"
[ -e "$work/none" ] && fail "SAVE created something"

out=$(joined "$(run ".compile $(dirname "$0")/fixtures/xml_noreader__define.pro" "o = obj_new('xml_noreader')" \
  "o->getproperty, validation_mode = v" "o->setproperty, validation_mode = 0" "print, 'done'")")
expect "no reader" "% KWOFFXMLSAX::GETPROPERTY: A valid parser does not exist\\. % KWOFFXMLSAX::SETPROPERTY: A valid parser does not exist\\. done" "$out"

out=$(run "d = obj_new('KWOFFXMLDOMDOCUMENT', string = '<a><b>t</b></a>')" "r = d->getdocumentelement()" \
  "it = d->createnodeiterator(r, filter_name = 'no_such_filter', filter_userdata = findgen(10))" \
  "o = obj_new('KWOFFXMLSAX')" ".reset_session" \
  "d = obj_new('KWOFFXMLDOMDOCUMENT', string = '<c/>')" "r = d->getdocumentelement()" \
  "it = d->createnodeiterator(r, filter_name = 'no_such_filter', filter_userdata = 5)" "obj_destroy, it" \
  "print, 'name ' + r->getnodename()")
expect "a session reset, then new objects" "^name c$" "$out"
reject "a session reset: no errors" "^%.*(rror|nvalid)|Sanitizer" "$out"

# A full reset unloads the module and loads it again: its classes (each a
# subclass) are made anew from the module's tables.
out=$(run "d = obj_new('KWOFFXMLDOMDOCUMENT', string = '<a/>')" ".full_reset_session" \
  "d = obj_new('KWOFFXMLDOMDOCUMENT', string = '<c><e/></c>')" "r = d->getdocumentelement()" \
  "print, 'name ' + r->getnodename() + ' ' + obj_class(r->getfirstchild())")
expect "a full reset, then new objects" "^name c KWOFFXMLDOMELEMENT$" "$out"
reject "a full reset: no errors" "^%.*(rror|nvalid)|Sanitizer" "$out"
finish

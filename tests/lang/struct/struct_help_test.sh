#!/usr/bin/env bash
# HELP listings of structures: header lines, tag lines, long tag names,
# and STRUCT_HIDE removing a definition from the listing of named ones.
. "$(dirname "$0")/../lib/testlib.sh"
run() { "$KWO" -quiet -e "$1" 2>&1 </dev/null; }

out=$(run "p = {ut_pt, x:1, name:'ab'} & help, p, /structure")
grep -q '^\*\* Structure UT_PT, 2 tags, length=24, data length=18:$' <<<"$out" || fail "named header: [$out]"
grep -q '^   X               INT              1$' <<<"$out" || fail "scalar tag line: [$out]"
grep -q "^   NAME            STRING    'ab'$" <<<"$out" || fail "string tag line: [$out]"

out=$(run "help, {a:[1,2], averyveryverylongtag:2b}, /structure")
grep -q '^\*\* Structure <Anonymous>, 2 tags, length=6, data length=5, refs=1:$' <<<"$out" || fail "anonymous header: [$out]"
grep -q '^   A               INT       Array\[2\]$' <<<"$out" || fail "array tag line: [$out]"
grep -q '^   AVERYVERYVERYLONGTAG$' <<<"$out" || fail "long tag name on its own line: [$out]"

out=$(run "p = {ut_shown, x:1} & q = {ut_hidden, y:2} & struct_hide, q & help, /structure")
grep -q 'Structure UT_SHOWN,' <<<"$out" || fail "used definition listed: [$out]"
grep -q 'UT_HIDDEN' <<<"$out" && fail "hidden definition listed: [$out]"

finish

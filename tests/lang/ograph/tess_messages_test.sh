#!/usr/bin/env bash
# The informational messages of the tessellator: INTERIOR ignored, a
# repaired connectivity list, and tessellator errors unless QUIET.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

out=$(session "t = OBJ_NEW('KWOgrTessellator')" \
  "t->AddPolygon, [[0,0],[1,0],[1,1]], INTERIOR=1" \
  "t->AddPolygon, [[0,2],[1,2],[1,3],[5,5]], POLYGON=[3,0,1,2,3,0,1,7]" \
  "r = t->Tessellate(v, c) & print, 'tess', r, n_elements(c)" \
  "t->AddPolygon, [[0,0],[1,0],[1,1]], INTERIOR=0 & print, 'quiet'")
expect "INTERIOR ignored" "The INTERIOR keyword is ignored\.  The" "$out"
expect "INTERIOR: odd rule named" "tessellator uses the odd-winding rule\." "$out"
expect "bad entry reported" "invalid connectivity list detected" "$out"
expect "both polygons tessellated" "^tess +1 +8$" "$out"
expect "INTERIOR=0 prints nothing" "^quiet$" "$out"
[ "$(grep -c 'INTERIOR keyword' <<<"$out")" = 1 ] || fail "INTERIOR message once: $out"
reject "informational only" "Execution halted" "$out"

out=$(session "t = OBJ_NEW('KWOgrTessellator')" "t->AddPolygon, [0,1d200,1d200], [0,0,1d200]" \
  "r = t->Tessellate(v, c) & print, 'loud', r" "print, 'mark'" "r = t->Tessellate(v, c, /QUIET) & print, 'quiet', r" \
  "t->Reset & t->AddPolygon, [5,6,6], [5,5,6] & r = t->Tessellate(v, c) & print, 'fresh', r, n_elements(c)")
# A polygon GLU gives up on has no triangles: the call fails, with the
# error raised unless QUIET, where it answers 0 unprinted.
expect "tessellator error reported" "Tessellate error: a coordinate is too large\." "$out"
reject "no partial result after the error" "^loud" "$out"
[ "$(grep -c 'Tessellate error' <<<"$out")" = 1 ] || fail "the tessellator error printed once: $out"
expect "the next polygon tessellates" "^fresh +1 +4$" "$out"
quiet=$(sed -n '/^mark$/,$p' <<<"$out")
expect "QUIET run fails" "^quiet +0$" "$quiet"
reject "QUIET: no tessellator error" "Tessellate error" "$quiet"
reject "GLU's own overflow is not the caller's" "arithmetic error" "$out"
finish

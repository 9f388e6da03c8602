#!/usr/bin/env bash
# Bad connectivity and tetrahedron lists are reported with the return
# action, once per walk (or per bad tetrahedron), and the measures go on with
# what came before.
. "$(dirname "$0")/../lib/testlib.sh"
out=$(session 'v = float([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]])' \
  'print, mesh_numtriangles([3, 0, 1]), mesh_numtriangles([3, 0, 1, 2, 4, 0, 1]), mesh_numtriangles([3, 0, 1, 2, -2])' \
  'print, mesh_surfacearea(v, [3, 0, 1, 2, 4, 0, 1]), format = "(f8.4)"' \
  'print, mesh_surfacearea(v, [3, 0, 1, 2, 3, 0, 2, 3, 4, 0, 1]), format = "(f8.4)"' \
  'print, mesh_issolid([3, 0, 1, 2, 3, 0, 2, 1, 5])' \
  'print, tetra_volume(v, [0, 1, 2, 4, 0, 1, 2, 3, -1, 0, 1, 2]), format = "(f8.5)"' \
  'print, n_elements(tetra_surface(float([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]]), [0, 1, 2, 3]))' \
  'c = [3, 0, 1, 2, 4, 0, 1] & print, mesh_validate(v, c), c' \
  'vm = v & cm = [3, 0, 1, 2] & print, mesh_merge(vm, cm, v, [3, 0, 1, 2, 3, 0])' \
  'print, "alive"' 'exit')
same "$(grep -c '^% MESH_NUMTRIANGLES: Invalid polygon connectivity\.$' <<<"$out")" 3 "one message per bad list"
expect "counts before the bad entry" '^ +0 +1 +1$' "$out"
# MESH_SURFACEAREA walks up to three times: closedness count, edges (only for
# an even count: not for one triangle, for two), area.
same "$(grep -c '^% MESH_SURFACEAREA: Invalid polygon connectivity\.$' <<<"$out")" 5 "surface area walks"
expect "area before the bad entry" '^  0\.5000$' "$out"
same "$(grep -c '^% MESH_ISSOLID: Invalid polygon connectivity\.$' <<<"$out")" 2 "closedness walks twice"
expect "closed before the bad entry" '^ +1$' "$out"
same "$(grep -c '^% TETRA_VOLUME: Invalid tetrahedron connectivity\.$' <<<"$out")" 2 "one message per bad tetrahedron"
expect "good tetrahedron summed" '^ 0\.16667$' "$out"
same "$(grep -c '^% Internal error: Zero volume tetrahedron detected\.\.$' <<<"$out")" 4 "flat tetrahedron reported per face"
expect "flat tetrahedron faces written" '^ +16$' "$out"
# MESH_VALIDATE and MESH_MERGE count the triangles of each list, then collect
# them: two walks, two reports of a bad list.
same "$(grep -c '^% MESH_VALIDATE: Invalid polygon connectivity\.$' <<<"$out")" 2 "validate walks twice"
expect "validated before the bad entry" '^ +1 +3 +0 +1 +2$' "$out"
same "$(grep -c '^% MESH_MERGE: Invalid polygon connectivity\.$' <<<"$out")" 2 "merge walks the bad list twice"
expect "merged before the bad entry" '^ +2$' "$out"
expect "session goes on" '^alive$' "$out"
finish

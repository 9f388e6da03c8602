#!/usr/bin/env bash
# A structure whose definition changed between SAVE and RESTORE: refused
# with the conflict message, converted tag by tag (by name, new tags zero)
# under RELAXED_STRUCTURE_ASSIGNMENT, in a scalar and an array that share
# the definition, and inside an enclosing structure.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
session "v = {rlx, a: 1, b: 'two'} & w = replicate(v, 2) & w[1].a = 5 & save, v, w, filename='rlx.sav'" >/dev/null
got=$(session "s = {rlx, a: 0L, c: 0.0, b: ''}" "restore, 'rlx.sav'" "help, v")
expect "refused" '^% Wrong number of tags defined for structure: RLX\.$' "$got"
expect "refused, named" 'Structure not restored due to conflict with existing definition:' "$got"
expect "nothing restored" '^V +UNDEFINED' "$got"
got=$(session "s = {rlx, a: 0L, c: 0.0, b: ''}" "restore, 'rlx.sav', /relaxed_structure_assignment" "help, v, w" "print, v, w")
same "$got" "V               STRUCT    = -> RLX Array[1]
W               STRUCT    = -> RLX Array[2]
{           1      0.00000 two}{           1      0.00000 two}{           5
      0.00000 two}" "converted"
got=$(session "s = {rlx, a: 0L, b: 0.0}" "restore, 'rlx.sav'" "help, v, w")
expect "tag type disagrees" 'Unable to restore structure, tag type disagrees with existing' "$got"
# The second variable names the refused definition only: it is refused
# too, with the conflict messages, and the session's definition stays.
same "$(grep -v '^% Execution halted' <<<"$got")" "% RESTORE: Unable to restore structure, tag type disagrees with existing
            definition: RLX.
% Wrong number of tags defined for structure: RLX.
% RESTORE: Structure not restored due to conflict with existing definition:
            RLX.
V               UNDEFINED = <Undefined>
W               UNDEFINED = <Undefined>" "second user of a refused definition"
# A nested definition that changed: the enclosing named structure, new to
# the session, is defined with the session's nested definition and converted.
session "v = {rlxout, id: 1, in: {rlxin, a: 1, b: 'two'}} & w = replicate(v, 2) & w[1].in.a = 5" \
  "save, v, w, filename='nest.sav'" >/dev/null
got=$(session "s = {rlxin, a: 0L, c: 0.0, b: ''}" "restore, 'nest.sav', /relaxed_structure_assignment" \
  "help, v.in, w" "print, v, w")
same "$got" "<Expression>    STRUCT    = -> RLXIN Array[1]
W               STRUCT    = -> RLXOUT Array[2]
{       1{           1      0.00000 two}}{       1{           1      0.00000 two
}}{       1{           5      0.00000 two}}" "nested converted"
finish

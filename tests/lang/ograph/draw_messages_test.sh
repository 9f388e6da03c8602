#!/usr/bin/env bash
# The view and draw messages that print rather than raise, and the draw
# refusals of a destination that has no device: each statement's printed
# lines, exactly. The first refused keyword of a SETPROPERTY is printed as
# information, the last is raised, the valid ones are applied.
. "$(dirname "$0")/../lib/testlib.sh"

# statement | the lines it prints (after the device notices)
check() {
  local stmt=$1 want=$2 out
  out=$(session '!quiet = 1' "$stmt" 'exit' | grep -a -v -e '^% KWOGRSRCDEST::INIT: Error initializing graphics device' \
    -e '^% Graphics device not available: NULL\.$' | sed 's/  */ /g; s/ *$//')
  same "$out" "$want" "$stmt"
}

v="v = OBJ_NEW('KWOgrView')"
check "$v & v->SetProperty, ZCLIP=[2, 2] & v->GetProperty, ZCLIP=z & print, z" \
"% KWOGRVIEW::SETPROPERTY: ZCLIP near value must be greater than far value.
 1.0000000 -1.0000000"
check "$v & v->SetProperty, EYE=0.5 & v->GetProperty, EYE=e & print, e" \
"% KWOGRVIEW::SETPROPERTY: Warning: EYE must be greater than the ZCLIP near
 value. EYE has been set to near+0.1.
 1.1000000"
check "$v & v->SetProperty, CENTER=[1, 2, 3], PROJECTION=2, EYE=-1, UNITS=9" \
"% KWOGRVIEW::SETPROPERTY: Vector must have 2 elements: CENTER
% KWOGRVIEW::SETPROPERTY: EYE values must be greater than 0.0.
% KWOGRVIEW::SETPROPERTY: Illegal keyword value for UNITS.
% Execution halted at: \$MAIN\$"
check "$v & r = execute('v->SetProperty, CENTER=[1, 2, 3], PROJECTION=2, UNITS=9', 1, 1) & v->GetProperty, PROJECTION=p & print, p" \
"% KWOGRVIEW::SETPROPERTY: Vector must have 2 elements: CENTER
 2"

d="d = OBJ_NEW('KWOgrSrcDest')"
check "$d & d->Draw" "% KWOGRSRCDEST::DRAW: The GRAPHICS_TREE property must be set to an object
 reference if no argument is provided.
% Execution halted at: \$MAIN\$"
check "$d & m = OBJ_NEW('KWOgrModel') & d->Draw, m" \
"% KWOGRSRCDEST::DRAW: Argument M should be of class type KWOgrScene or
 KWOgrView or KWOgrViewGroup
% Execution halted at: \$MAIN\$"
check "$d & $v & d->Draw, [v, v]" \
"% KWOGRSRCDEST::DRAW: Object reference must be scalar in this context: <OBJREF
 Array[2]>
% Execution halted at: \$MAIN\$"
check "$d & d->Draw, 5" \
"% KWOGRSRCDEST::DRAW: Object reference type required in this context: <INT
 ( 5)>.
% Execution halted at: \$MAIN\$"
check "$d & $v & d->Draw, v" "% KWOGRSRCDEST::DRAW: Unable to acquire device context.
% Execution halted at: \$MAIN\$"
check "$d & $v & v->SetProperty, /HIDE & d->Draw, v & print, 'hidden'" "hidden"
check "$d & $v & d->SetProperty, GRAPHICS_TREE=v & OBJ_DESTROY, v & d->Draw" \
"% KWOGRSRCDEST::DRAW: The GRAPHICS_TREE property must be set to an object
 reference if no argument is provided.
% Execution halted at: \$MAIN\$"
check "$d & d->Erase" "% KWOGRSRCDEST::ERASE: Unable to acquire device context.
% Execution halted at: \$MAIN\$"
check "$v & v->Draw, v" "% KWOGRVIEW::DRAW: Argument 1 should be of class type KWOgrSrcDest
% Execution halted at: \$MAIN\$"
check "s = OBJ_NEW('KWOgrScene') & s->Draw, 3" "% KWOGRSCENE::DRAW: Argument 1 should be of class type KWOgrSrcDest
% Execution halted at: \$MAIN\$"
check "$d & $v & v->Draw, d" "% KWOGRVIEW::DRAW: Unable to acquire device context.
% Execution halted at: \$MAIN\$"
check "$d & g = OBJ_NEW('KWOgrViewGroup') & g->Draw, d" "% KWOGRVIEWGROUP::DRAW: Unable to acquire device context.
% Execution halted at: \$MAIN\$"
finish

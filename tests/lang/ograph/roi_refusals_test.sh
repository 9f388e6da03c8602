#!/usr/bin/env bash
# Refusals of the region classes: each statement prints its message and
# either raises (the line halts) or returns leaving the region as it was;
# the session goes on after every one.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

new="r = OBJ_NEW('KWOanROI', [[0,0],[4,0],[4,3],[0,3]])"
grp="g = OBJ_NEW('KWOanROIGroup')"
sq="[[0.,0,0],[1,0,0],[1,1,0],[0,1,0]]"
# statement|message part|halts (1) or returns (0)
cases=(
  "$new & r->SetProperty, BLOCK_SIZE=0|Illegal keyword value for BLOCK_SIZE|1"
  "r = OBJ_NEW('KWOanROI', BLOCK_SIZE=-5)|Illegal keyword value for BLOCK_SIZE|1"
  "r = OBJ_NEW('KWOanROI', TYPE=3)|Illegal keyword value for TYPE|1"
  "$new & r->SetProperty, TYPE=1|TYPE|1"
  "$new & r->SetProperty, DATA=findgen(4, 3)|dims must be \(2,n\) or \(3,n\)|1"
  "r = OBJ_NEW('KWOanROI', 5)|Expression must be an array|1"
  "$new & r->AppendData, 5, [1, 2, 3]|Input arrays must have the same number of elements|1"
  "$new & r->ReplaceData, [[1,1]], START=4|Illegal keyword value for START|0"
  "$new & r->ReplaceData, [[1,1]], FINISH=9|Illegal keyword value for FINISH|0"
  "$new & r->RemoveData, COUNT=11|Array has too many elements|0"
  "$new & r->RemoveData, COUNT=0|Illegal keyword value for START|0"
  "$new & r->RemoveData, START=2, COUNT=-1|Illegal keyword value for COUNT|0"
  "$new & r->Rotate, [0, 1], 30|Rotation Axis must be a three element vector|1"
  "$new & r->Rotate, [0, 0, 1], !values.f_nan|Infinite or invalid|0"
  "$new & r->Scale, 2|Expression must be an array|1"
  "$new & r->Scale, [2]|Array has too many elements|1"
  "$new & r->Translate, [1, 2], 3|Expression must be a scalar|1"
  "r = OBJ_NEW('KWOanROI') & r->Translate, [1, 2]|Invalid object reference: <NullObject>|0"
  "$new & x = r->ComputeGeometry(SPATIAL_SCALE=[1,2,3,4])|Keyword array parameter SPATIAL_SCALE must have from 2 to 3 elements|1"
  "$new & x = r->ComputeMask(MASK_RULE=3)|Illegal keyword value for MASK_RULE|1"
  "$new & x = r->ComputeMask(MASK_IN=bytarr(9))|Array must have 2 dimensions: MASK_IN|1"
  "$new & x = r->ComputeMask(DIMENSIONS=[70000, 70000], /RUN_LENGTH)|This routine is 32-bit limited|1"
  "$new & x = r->ComputeMask(DIMENSIONS=[0, 5])|Illegal keyword value for DIMENSIONS|1"
  "$new & x = r->ContainsPoints(findgen(4, 2))|Array must have dimensions of \(2,N\) or \(3,N\)|1"
  "$new & x = r->ContainsPoints(findgen(4))|Array has too many elements|1"
  "$new & x = r->ContainsPoints([1])|Array must have dimensions of \(2,N\) or \(3,N\)|1"
  "$new & x = r->ContainsPoints(findgen(2, 2, 2))|Only 1 or 2 dimensions allowed|1"
  "$new & x = r->ContainsPoints([1, 2, 3], 4)|Number of <INT +Array\[3\]> does not match|1"
  "$grp & g->Add, [OBJ_NEW('KWOanROI', $sq), OBJ_NEW('KWOanROI', $sq, TYPE=1)]|ROIgroup cannot contain ROIs of different types|1"
  "$grp & g->Add, OBJ_NEW('KWOanROI', $sq) & g->Add, OBJ_NEW('KWOanROI', $sq, TYPE=0)|ROIgroup cannot contain ROIs of different types|1"
  "$grp & g->Add, OBJ_NEW('KWOgrModel')|Argument 1 should be of class type KWOanROI|1"
  "$grp & g->Add, 5|Object reference type required|1"
  "$grp & g->Add, OBJ_NEW('KWOanROI', $sq) & g->Rotate, [1, 1], 5|Rotation Axis must be a three element vector|1"
  "$grp & g->Add, [OBJ_NEW('KWOanROI', $sq, TYPE=1), OBJ_NEW('KWOanROI', $sq, TYPE=1)] & n = g->ComputeMesh(v, c)|ROI type cannot be point or path|0"
  "$grp & g->Add, [OBJ_NEW('KWOanROI', $sq), OBJ_NEW('KWOanROI', [[0.,0,0],[0,1,0],[0,1,1]])] & n = g->ComputeMesh(v, c)|Planes must be parallel|0"
  "$grp & g->Add, [OBJ_NEW('KWOanROI', $sq * 2), OBJ_NEW('KWOanROI', [[0.,0,1],[2,2,1],[2,0,1],[0,2,1]])] & n = g->ComputeMesh(v, c, CAPPED=1) & print, 'band ', n|ROIgroup cap cannot be self-intersecting|0"
  "$grp & g->Add, OBJ_NEW('KWOanROI', $sq) & n = g->ComputeMesh(v, 5)|Expression must be named variable|1"
)
stmts=()
for c in "${cases[@]}"; do
  IFS='|' read -r stmt text halts <<<"$c"
  stmts+=("message, /reset & print, 'case'" "$stmt & print, 'returned'" "print, 'after ', !error_state.code")
done
stmts+=("help, /heap")
out=$(session "${stmts[@]}")
# Split the output at each case's marker line.
i=0
while IFS= read -r -d $'\x01' chunk; do
  [ $i -eq 0 ] && { i=1; continue; }
  IFS='|' read -r stmt text halts <<<"${cases[$((i - 1))]}"
  expect "$stmt: message" "$text" "$chunk"
  if [ "$halts" = 1 ]; then
    expect "$stmt: halts" "Execution halted" "$chunk"
    reject "$stmt: halts before returning" "^returned" "$chunk"
  else
    expect "$stmt: returns" "^returned" "$chunk"
  fi
  expect "$stmt: the session goes on" "^after " "$chunk"
  i=$((i + 1))
done < <(sed 's/^case$/\x01/' <<<"$out"; printf '\x01')
same "$((i - 1))" "${#cases[@]}" "every case ran"
expect "a failed cap adds no band" "^band +0$" "$out"

# A failed INIT leaves no store behind; REPLACEDATA's kept vertices survive
# a refused START.
out=$(session "$new & r->ReplaceData, [[9,9]], START=7" "r->GetProperty, DATA=d & print, 'kept ', fix(d[0:1, *])" \
  "catch, e & if e eq 0 then r2 = OBJ_NEW('KWOanROI', findgen(2, 5), TYPE=9) & catch, /cancel" \
  "print, 'objects ', n_elements(obj_valid())")
flat=$(tr -s ' \n' ' ' <<<"$out")
expect "vertices kept" "kept 0 0 4 0 4 3 0 3 " "$flat"
expect "a failed INIT leaves only the first region" "objects 1 ?$" "$flat"
finish

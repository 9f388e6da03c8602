#!/usr/bin/env bash
# ROTATE, SCALE and TRANSLATE with operands that are not finite, or SCALE by
# zero: the message is printed, the method returns normally (the next
# statement on the line runs) and the transform is unchanged.
. "$(dirname "$0")/../lib/testlib.sh"

ops=("m->Rotate, [0, 0, 1], !values.f_nan" "m->Rotate, [0, !values.d_infinity, 1], 5"
  "m->Scale, 2, 2, 0" "m->Scale, 1, !values.d_infinity, 1" "m->Translate, 1, !values.d_nan, 0")
for op in "${ops[@]}"; do
  out=$(session "m = OBJ_NEW('KWOgrModel') & m->Translate, 1, 2, 3 & k0 = m->GetCTM()" \
    "$op & print, 'returned'" \
    "print, 'same', array_equal(k0, m->GetCTM())")
  expect "$op: message" "Infinite or invalid \(NaN\) operands not allowed" "$out"
  expect "$op: returns normally" "^returned$" "$out"
  expect "$op: transform unchanged" "^same +1$" "$out"
  reject "$op: nothing halted" "Execution halted" "$out"
done
finish

#!/usr/bin/env bash
# Calls the same in every form of the code (the pre-decoded form, the stored
# form alone, after a breakpoint): the one-argument built-in functions the
# decoded call entries answer themselves (SQRT .. TANH, ABS, the type
# conversions, CEIL, FLOOR, ROUND, N_ELEMENTS, KEYWORD_SET), ISHFT's two
# arguments, STRPOS and STRMID for every type
# of argument, as a local, a parameter, a constant and a temporary, into a
# slot, a local, a parameter by reference and a destination holding an
# array, a string or a pointer; a type changing at one site; arguments the common call takes
# (strings, arrays, structures, pointers, objects, undefined ones) with its
# errors and tracebacks; the same type converted answering the argument
# itself; compiled routines called with many arguments of each form,
# passed on by reference, with keywords out of the routine's order, with
# a last argument an entry made (of each type, in recursion); and
# CALL_FUNCTION and CALL_PROCEDURE by names alternating at one site, in
# other cases, of built-ins, in recursion, with their errors, and after the
# routine was compiled again.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/code_forms.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
dir=$(cd "$(dirname "$0")/fixtures/call_builtins" && pwd)
export KWO_PATH="$dir"
cd "$work"

# name|file|breakpoint line|statement
three_forms_table "$dir" \
  'cb_math|cb_math.pro|3|cb_math' \
  'cb_conv|cb_conv.pro|7|cb_conv' \
  'cb_count|cb_count.pro|8|cb_count' \
  'cb_dest|cb_dest.pro|5|cb_dest' \
  'cb_errs|cb_errs.pro|2|cb_errs' \
  'cb_args|cb_args.pro|19|cb_args' \
  'cb_byname|cb_byname.pro|17|cb_byname' \
  'cb_kw|cb_kw.pro|13|cb_kw' \
  'cb_value|cb_value.pro|14|cb_value' \
  'cb_ishft|cb_ishft.pro|14|cb_ishft' \
  'cb_strpm|cb_strpm.pro|12|cb_strpm' \
  "cb_recompiled|cb_byname.pro|17|cb_byname|.compile $dir/cb_byname2.pro|cb_byname"

expect "ishft: every type and count as the call by name gives" '^mismatches +0$' "${forms_outs[cb_ishft]}"
expect "ishft: BYTE shifted left, right and out" '^BYTE 200 64 25 0 0 0 0 0$' "${forms_outs[cb_ishft]}"
expect "ishft: a logical right shift of an INT, arrays the common way" '^ +16 +16 +32764 +2 128$' "${forms_outs[cb_ishft]}"
expect "ishft: a FLOAT refused by the routine's message" '^caught: ISHFT: Operand must be integer: <FLOAT' "${forms_outs[cb_ishft]}"
expect "strpos, strmid: words of a plain string" '^ +8 al.lp.ph. ph$' "${forms_outs[cb_strpm]}"
expect "strpos, strmid: a FLOAT position the common way" '^sition +6$' "${forms_outs[cb_strpm]}"
expect "strpos, strmid: the common call's refusal" 'STRMID: Pointer expression not allowed' "${forms_outs[cb_strpm]}"
expect "math: an INT argument in FLOAT" '^ +1 INT +-NaN +-0.141120 +-0.989992 +0.142547$' "${forms_outs[cb_math]}"
expect "math: the sum of the results" '^ +NaN +NaN$' "${forms_outs[cb_math]}"
expect "math: the floating errors reported" 'Floating overflow' "${forms_outs[cb_math]}"
expect "conversion: the same type is the argument itself" '^ +6 +3.5000000 +1.50000$' "${forms_outs[cb_conv]}"
expect "conversion: in a loop" '^ +290$' "${forms_outs[cb_conv]}"
expect "conversion: DOUBLE to LONG out of range" '^ +-2147483648 +1.0000000e\+20LONGDOUBLE$' "${forms_outs[cb_conv]}"
expect "counts: undefined and null" '^ +0 +0 +0 +0$' "${forms_outs[cb_count]}"
expect "counts: in a loop, the array replaced" '^ +625$' "${forms_outs[cb_count]}"
expect "counts: a list" '^ +28 OBJREF +3 +3 +1 +2LONG$' "${forms_outs[cb_count]}"
expect "destinations: array, string, parameter" '^ +2.0000000 +3 +4.00000LONG$' "${forms_outs[cb_dest]}"
expect "destinations: a pointer replaced" '^ +3.00000 +2$' "${forms_outs[cb_dest]}"
expect "errors: an undefined argument" '^caught +0: SQRT: Variable is undefined: UNDEFINED_ARG.$' "${forms_outs[cb_errs]}"
expect "errors: a structure" '^caught +3: DOUBLE: Struct expression not allowed in this context: ST.$' "${forms_outs[cb_errs]}"
expect "errors: all of them" '^done +9$' "${forms_outs[cb_errs]}"
expect "arguments: by reference through parameters" '^ +22 +8188 +8194.5000 +4126.50$' "${forms_outs[cb_args]}"
expect "arguments: an element and an array" '^ +6 +7 +8 +9$' "${forms_outs[cb_args]}"
expect "arguments: constants stay what they are" '^ +3 +4.5000000c +1 +2$' "${forms_outs[cb_args]}"
expect "by name: alternating names, a built-in, recursion" '^ +334.55465 +465 +30 +144$' "${forms_outs[cb_byname]}"
expect "by name: too many arguments" '^caught +0: CB_BN_SQ: Incorrect number of arguments.$' "${forms_outs[cb_byname]}"
expect "by name: a procedure called as a function" "^caught +7: Attempt to call undefined function: 'CB_BN_PUT'.$" "${forms_outs[cb_byname]}"
expect "by name: every error" '^done +8$' "${forms_outs[cb_byname]}"
expect "by name: the routine compiled again" '^ +6332.0546 +465 +30 +144$' "${forms_outs[cb_recompiled]}"
expect "keywords out of order, an output keyword" '^ +-7387.5000 +-596.00000 +198.000 +99.0000FLOAT$' "${forms_outs[cb_kw]}"
expect "keywords out of order in recursion" '^ +102 +9.00000$' "${forms_outs[cb_kw]}"
expect "keywords: one the routine does not have" '^caught: Keyword NOSUCH not allowed in call to: CB_KWF$' "${forms_outs[cb_kw]}"
expect "a made last argument of each type" '^ +9\( +5.00000, +6.00000\)\( +1.00000, +2.00000\) COMPLEX$' "${forms_outs[cb_value]}"
expect "a made last argument in recursion" '^ +210 +465 +17.5000 +28 +31125$' "${forms_outs[cb_value]}"
expect "a made last argument: an error below" '^caught: Variable is undefined: UNDEFINED_Z.$' "${forms_outs[cb_value]}"
finish

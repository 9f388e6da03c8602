#!/usr/bin/env bash
# Refusals of the contour's label settings and label methods: a value of the
# wrong kind or class prints its message and code and the setting keeps its
# value; GETLABELINFO wants a destination, ADJUSTLABELOFFSETS its three
# arguments.
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/../primitives/refusal_table.sh"
cd "$work"

new="p = OBJ_NEW('KWOgrContour', findgen(10, 20), C_LABEL_SHOW=[1, 0], C_LABEL_NOGAPS=[1], C_USE_LABEL_COLOR=[0, 1], C_USE_LABEL_ORIENTATION=[2])"
# The byte lists, read back as numbers: statement|code|property|kept value
bytes=(
  "p->SetProperty, C_LABEL_SHOW={a:1}|-191|C_LABEL_SHOW|1 0"
  "p->SetProperty, C_LABEL_NOGAPS={a:1}|-191|C_LABEL_NOGAPS|1"
  "p->SetProperty, C_USE_LABEL_COLOR={a:1}|-191|C_USE_LABEL_COLOR|0 1"
  "p->SetProperty, C_USE_LABEL_ORIENTATION={a:1}|-191|C_USE_LABEL_ORIENTATION|2"
)
stmts=()
for c in "${bytes[@]}"; do
  IFS='|' read -r stmt code prop kept <<<"$c"
  stmts+=("$new" "$stmt" "p->GetProperty, $prop=v & print, 'case ', !error_state.code, ' ', strjoin(strtrim(fix(v), 2), ' ') & obj_destroy, p")
done
out=$(session "${stmts[@]}")
for c in "${bytes[@]}"; do
  IFS='|' read -r stmt code prop kept <<<"$c"
  expect "$stmt: code and kept $prop" "^case +$code $kept\$" "$out"
done
same "$(grep -c 'Struct expression not allowed in this context' <<<"$out")" "${#bytes[@]}" "every byte list refusal printed"

# statement|code|property read back|kept value|message part
cases=(
  "p->SetProperty, LABEL_FONT=OBJ_NEW('KWOgrText')|-559|LABEL_FONT|0|Argument LABEL_FONT should be of class type KWOgrFont"
  "p->SetProperty, C_LABEL_OBJECTS='text'|-767|C_LABEL_OBJECTS|0|Object reference type required in this context: C_LABEL_OBJECTS"
)
refusal_table "$new" "${cases[@]}"

# The label methods: wrong destination classes, argument counts.
out=$(session "$new" \
  "p->GetLabelInfo, OBJ_NEW('KWOgrModel'), 0" "print, 'code ', !error_state.code" \
  "p->GetLabelInfo, 5, 0" "print, 'code ', !error_state.code" \
  "p->AdjustLabelOffsets, 0" "print, 'code ', !error_state.code" \
  "p->AdjustLabelOffsets, 0, [0.5], FOO=1" "print, 'code ', !error_state.code" \
  "p->AdjustLabelOffsets, 0, [0.5] & print, 'code ', !error_state.code")
expect "GETLABELINFO: a model is no destination" "Argument 1 should be of class type KWOgrSrcDest" "$out"
same "$(grep -c '^code  *-559$' <<<"$out")" "2" "GETLABELINFO refuses both non-destinations with -559"
expect "ADJUSTLABELOFFSETS: three arguments" "^code +-90$" "$out"
expect "ADJUSTLABELOFFSETS: no keywords" "Keyword parameters not allowed in call" "$out"
expect "ADJUSTLABELOFFSETS: an unlabelled level" "^code +-168$" "$out"
finish

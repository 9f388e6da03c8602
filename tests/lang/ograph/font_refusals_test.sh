#!/usr/bin/env bash
# The refusals of KWOgrFont: a bad SIZE in SETPROPERTY is raised with its
# code while the valid keywords of the same call are applied; INIT is all or
# nothing.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

# Each case: a statement on a fresh font, the code, the read-back and the text.
font="f = OBJ_NEW('KWOgrFont', SIZE=14)"
cases=(
  "f->SetProperty, SIZE=0|-107|SIZE|14.0000|Illegal keyword value for SIZE"
  "f->SetProperty, SIZE=-3|-107|SIZE|14.0000|Illegal keyword value for SIZE"
  "f->SetProperty, SIZE=-3, THICK=4|-107|THICK|4.00000|Illegal keyword value for SIZE"
  "f->SetProperty, SIZE=0, NAME='Times'|-107|NAME|Times|Illegal keyword value for SIZE"
)
stmts=()
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code prop kept text <<<"$c"
  stmts+=("$font & message, /reset & $stmt")
  stmts+=("f->GetProperty, $prop=v & print, 'case ', !error_state.code, ' ', strtrim(string(v), 2) & obj_destroy, f")
done
out=$(session "${stmts[@]}")
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code prop kept text <<<"$c"
  expect "$stmt: message" "$text" "$out"
  expect "$stmt: code and $prop" "^case +$code $kept\$" "$out"
done
n=$(grep -c '^case ' <<<"$out")
same "$n" "${#cases[@]}" "every refusal leaves the session usable"

# INIT refusals: the message, a null object, nothing left on the heap.
inits=(
  "OBJ_NEW('KWOgrFont', 5)|-192|String expression required in this context"
  "OBJ_NEW('KWOgrFont', {a: 1})|-192|String expression required in this context"
  "OBJ_NEW('KWOgrFont', SIZE=0)|-107|Illegal keyword value for SIZE"
  "OBJ_NEW('KWOgrFont', 'Times', UVALUE=lindgen(9), SIZE=-1)|-107|Illegal keyword value for SIZE"
)
stmts=()
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("message, /reset & q = $stmt")
  stmts+=("print, 'init ', !error_state.code, obj_valid(q)")
done
out=$(session "${stmts[@]}" "v = obj_valid(count=no) & v = ptr_valid(count=np) & print, 'left', no, np")
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  expect "$stmt: message" "$text" "$out"
  expect "$stmt: code, null object" "^init +$code +0\$" "$out"
done
expect "failed INITs leave nothing" "^left +0 +0$" "$out"

finish

#!/usr/bin/env bash
# The refusals of KWOgrSymbol: SETPROPERTY's raised refusals (DATA out of
# range or of the wrong class, ANTIALIAS) leave the field as it was; the
# returned ones (SIZE too long, ALPHA_CHANNEL outside 0..1) print and the
# call goes on; INIT refuses a data argument with a null object.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

# Each case: a statement on a fresh symbol (shape 6, size 2), the code, the
# read-back, the kept value and the text.
sym="s = OBJ_NEW('KWOgrSymbol', 6, SIZE=2, ALPHA_CHANNEL=0.5) & f = OBJ_NEW('KWOgrFont')"
cases=(
  "s->SetProperty, DATA=40|-532|DATA|6|PSYM \\(plotting symbol\\) out of range"
  "s->SetProperty, DATA=[1, 2]|-183|DATA|6|Expression must be a scalar in this context"
  "s->SetProperty, DATA=f|-559|DATA|6|Argument DATA should be of class type KWOgrGraphic"
  "s->SetProperty, DATA=[f, f]|-779|DATA|6|Object reference must be scalar in this context"
  "s->SetProperty, ANTIALIAS=4|-107|ANTIALIAS|0|Illegal keyword value for ANTIALIAS"
  "s->SetProperty, ANTIALIAS=-1|-107|ANTIALIAS|0|Illegal keyword value for ANTIALIAS"
  "s->SetProperty, SIZE=[1, 2, 3, 4]|-810|SIZE|2.0000000,2.0000000,2.0000000|SIZE must have 3 or fewer elements"
  "s->SetProperty, SIZE=[1, 2, 3, 4], THICK=3|-810|THICK|3.00000|SIZE must have 3 or fewer elements"
  "s->SetProperty, ALPHA_CHANNEL=1.5|-107|ALPHA_CHANNEL|0.500000|Illegal keyword value for ALPHA_CHANNEL"
  "s->SetProperty, ALPHA_CHANNEL=-0.1, NAME='n'|-107|NAME|n|Illegal keyword value for ALPHA_CHANNEL"
)
stmts=()
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code prop kept text <<<"$c"
  stmts+=("$sym & message, /reset & $stmt")
  stmts+=("s->GetProperty, $prop=v & print, 'case ', !error_state.code, ' ', strjoin(strtrim(string(v), 2), ',') & obj_destroy, [s, f]")
done
out=$(session "${stmts[@]}")
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code prop kept text <<<"$c"
  expect "$stmt: message" "$text" "$out"
  expect "$stmt: code and $prop" "^case +$code $kept\$" "$out"
done
n=$(grep -c '^case ' <<<"$out")
same "$n" "${#cases[@]}" "every refusal leaves the session usable"

# A refused DATA keeps the graphic the symbol held, and its reference.
out=$(session "p = OBJ_NEW('KWOgrPolygon', [0, 1, 1], [0, 0, 1]) & s = OBJ_NEW('KWOgrSymbol', p)" \
  "s->SetProperty, DATA=99" \
  "s->GetProperty, DATA=d & print, 'kept ', d eq p, heap_refcount(p)")
expect "refused DATA keeps the graphic" "^kept +1 +3$" "$out"

# INIT refusals of the data argument: the message, a null object, nothing
# left on the heap.
inits=(
  "OBJ_NEW('KWOgrSymbol', OBJ_NEW('KWOgrFont'))|-559|Argument 1 should be of class type KWOgrGraphic or"
  "OBJ_NEW('KWOgrSymbol', [OBJ_NEW('KWOgrModel'), OBJ_NEW('KWOgrModel')])|-779|Object reference must be scalar"
  "OBJ_NEW('KWOgrSymbol', [3, 4])|-183|Expression must be a scalar in this context"
  "OBJ_NEW('KWOgrSymbol', ANTIALIAS=9)|-107|Illegal keyword value for ANTIALIAS"
)
stmts=()
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("message, /reset & q = $stmt")
  stmts+=("print, 'init ', !error_state.code, obj_valid(q)")
done
out=$(session "${stmts[@]}" "heap_gc & v = obj_valid(count=no) & v = ptr_valid(count=np) & print, 'left', no, np")
for c in "${inits[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  expect "$stmt: message" "$text" "$out"
  expect "$stmt: code, null object" "^init +$code +0\$" "$out"
done
expect "failed INITs leave nothing" "^left +0 +0$" "$out"
finish

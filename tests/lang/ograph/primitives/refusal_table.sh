# Sourced by the primitives' refusal tests after testlib.sh.
# refusal_table NEW CASE...: NEW makes the object p; each CASE is
# "statement|code|property read back|kept value|message part". Every
# statement runs on a fresh p, must print the message, raise, and leave the
# property at the kept value (object references read back as 0 or 1).
refusal_table() {
  local new=$1 c stmt code prop kept text out flat n
  shift
  local stmts=()
  for c in "$@"; do
    IFS='|' read -r stmt code prop kept text <<<"$c"
    # The refusal halts its line; the next line reads the property back.
    stmts+=("$new & message, /reset" "$stmt" \
      "p->GetProperty, $prop=v & print, 'case ', !error_state.code, ' ', strjoin(strtrim(string(size(v, /type) eq 11 ? fix(obj_valid(v)) : v), 2), ' ') & obj_destroy, p")
  done
  out=$(session "${stmts[@]}")
  flat=$(tr '\n' ' ' <<<"$out" | tr -s ' ')
  for c in "$@"; do
    IFS='|' read -r stmt code prop kept text <<<"$c"
    expect "$stmt: message" "$text" "$flat"
    expect "$stmt: code and kept $prop" "^case +$code $kept\$" "$out"
  done
  n=$(grep -c '^case ' <<<"$out")
  same "$n" "$#" "every refusal returns"
  n=$(grep -c 'Execution halted' <<<"$out")
  same "$n" "$#" "every refusal raises"
}

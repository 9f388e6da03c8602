# The interpreter runs a routine in one of three forms of its code: the
# pre-decoded form, the stored form alone (KWO_INTERP_STORED_FORM=1), and the
# stored form after a breakpoint was set in the routine and removed. Nothing a
# program can see may differ between them. Source after testlib.sh:
#   three_forms NAME FILE LINE STATEMENT...
# compiles FILE and runs the statements in three sessions, the third one
# after a breakpoint at FILE:LINE was set and cleared; fails unless the three
# outputs are equal, and leaves the first in $forms_out. The breakpoint takes
# one input line and the other sessions read an empty one instead, so that
# main-level line numbers agree.
three_forms() {
  local name=$1 file=$2 line=$3 stored broken
  shift 3
  forms_out=$(session ".compile $file" "" "$@")
  stored=$(KWO_INTERP_STORED_FORM=1 session ".compile $file" "" "$@")
  broken=$(session ".compile $file" "breakpoint, '$file', $line & breakpoint, '$file', $line, /clear" "$@")
  same "$stored" "$forms_out" "$name: stored form and pre-decoded form"
  same "$broken" "$forms_out" "$name: pre-decoded form and after a breakpoint"
}

# three_forms_table DIR ENTRY...: each entry is "name|file|line|statement|..."
# with the file in DIR; runs three_forms on each, refuses internal and syntax
# errors, and keeps each output in forms_outs[name].
declare -A forms_outs
three_forms_table() {
  local dir=$1 entry parts
  shift
  for entry in "$@"; do
    IFS='|' read -r -a parts <<<"$entry"
    three_forms "${parts[0]}" "$dir/${parts[1]}" "${parts[2]}" "${parts[@]:3}"
    forms_outs[${parts[0]}]=$forms_out
    reject "${parts[0]}: runs" "Internal error|Syntax error|not defined" "$forms_out"
  done
}
